/*
 * Builds a reproducible random world document from one seeded Rng. make_world first grows the
 * topic tree as parallel vectors of ids, parents and depths, then has make_node fill each node
 * with a title, coordinates, timestamps, posts and style, and finally adds cross links and a
 * revision. Every draw comes from that one Rng in a fixed order, so adding, removing or reordering
 * any draw changes every later node and the output bytes. Text lengths are counted in UTF-8 code
 * points, not bytes.
 */
#include "make_world.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vantorel::bench {

namespace json = boost::json;

namespace {

// xoshiro256** seeded through splitmix64: fixed output on every platform.
class Rng {
 public:
  // seed is a by-value copy that each pass advances by a fixed step before mixing, so the four
  // state words differ from one another even when seed is 0.
  explicit Rng(std::uint64_t seed) {
    for (auto& s : s_) {
      seed += 0x9e3779b97f4a7c15u;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
      s = z ^ (z >> 31);
    }
  }

  // The result is taken from s_[1] before the update, and t is saved before s_[1] changes. Each
  // later line reads words changed by the lines before it, so reordering them changes the
  // sequence.
  std::uint64_t next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

  // Uniform in [0, n), n > 0 (the modulo bias is far below anything a benchmark could see).
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  // Uniform in [lo, hi].
  std::int64_t between(std::int64_t lo, std::int64_t hi) {
    // The span is computed as unsigned, which needs hi >= lo. Example: between(3, 12) calls
    // below(10), giving 0..9, and so returns 3..12.
    return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo) + 1));
  }
  // Uniform in [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // unit() keeps the top 53 bits scaled by 2^-53, so it lies in [0, 1). chance(p) is therefore
  // never true for p <= 0 and always true for p >= 1.
  bool chance(double p) { return unit() < p; }

  template <class T, std::size_t N>
  const T& pick(const std::array<T, N>& a) {
    // N is the array's compile-time size and must be above zero.
    return a[below(N)];
  }

 private:
  // Callers pass 7 and 45. k must stay within 1..63, since a shift by 64 is undefined.
  static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  // Zero-initialised here, then fully overwritten by the constructor.
  std::array<std::uint64_t, 4> s_{};
};

// Common words and short phrases: hiragana, katakana, kanji and a little Latin text as it
// appears in everyday Japanese notes.
constexpr auto WORDS = std::to_array<std::string_view>({
    "私",
    "あなた",
    "今日",
    "明日",
    "昨日",
    "時間",
    "仕事",
    "会議",
    "資料",
    "計画",
    "目標",
    "課題",
    "問題",
    "解決",
    "方法",
    "理由",
    "結果",
    "原因",
    "確認",
    "準備",
    "予定",
    "連絡",
    "相談",
    "報告",
    "提案",
    "検討",
    "整理",
    "まとめ",
    "アイデア",
    "メモ",
    "ノート",
    "リスト",
    "タスク",
    "スケジュール",
    "プロジェクト",
    "チーム",
    "メンバー",
    "リーダー",
    "お客様",
    "取引先",
    "会社",
    "部署",
    "学校",
    "先生",
    "学生",
    "授業",
    "宿題",
    "試験",
    "勉強",
    "研究",
    "論文",
    "実験",
    "データ",
    "分析",
    "グラフ",
    "表",
    "図",
    "数字",
    "売上",
    "利益",
    "費用",
    "予算",
    "価格",
    "見積もり",
    "契約",
    "請求書",
    "メール",
    "電話",
    "チャット",
    "ミーティング",
    "オンライン",
    "資料作成",
    "家族",
    "友達",
    "子ども",
    "両親",
    "犬",
    "猫",
    "朝ごはん",
    "昼ごはん",
    "晩ごはん",
    "料理",
    "買い物",
    "スーパー",
    "コンビニ",
    "カフェ",
    "コーヒー",
    "お茶",
    "パン",
    "野菜",
    "果物",
    "魚",
    "肉",
    "お米",
    "味噌汁",
    "ラーメン",
    "旅行",
    "京都",
    "東京",
    "大阪",
    "北海道",
    "沖縄",
    "新幹線",
    "電車",
    "バス",
    "駅",
    "空港",
    "ホテル",
    "天気",
    "雨",
    "晴れ",
    "曇り",
    "雪",
    "風",
    "春",
    "夏",
    "秋",
    "冬",
    "季節",
    "桜",
    "海",
    "山",
    "川",
    "森",
    "空",
    "星",
    "本",
    "映画",
    "音楽",
    "写真",
    "絵",
    "ゲーム",
    "スポーツ",
    "サッカー",
    "野球",
    "テニス",
    "ランニング",
    "散歩",
    "健康",
    "病院",
    "薬",
    "睡眠",
    "運動",
    "体調",
    "気持ち",
    "考え",
    "意見",
    "感想",
    "印象",
    "経験",
    "知識",
    "技術",
    "能力",
    "成長",
    "変化",
    "改善",
    "効率",
    "品質",
    "安全",
    "環境",
    "社会",
    "経済",
    "政治",
    "歴史",
    "文化",
    "言葉",
    "日本語",
    "英語",
    "ソフトウェア",
    "アプリ",
    "パソコン",
    "スマホ",
    "インターネット",
    "サーバー",
    "データベース",
    "ファイル",
    "フォルダ",
    "バックアップ",
    "セキュリティ",
    "パスワード",
    "ユーザー",
    "画面",
    "ボタン",
    "機能",
    "設定",
    "更新",
    "バグ",
    "テスト",
    "リリース",
    "バージョン",
    "デザイン",
    "レイアウト",
    "について",
    "のために",
    "としては",
    "によると",
    "に関して",
    "の場合",
    "だと思う",
    "かもしれない",
    "ですね",
    "ました",
    "ません",
    "でしょう",
    "してみる",
    "考える",
    "調べる",
    "まとめる",
    "決める",
    "始める",
    "続ける",
    "終わる",
    "見直す",
    "書く",
    "読む",
    "話す",
    "聞く",
    "見る",
    "作る",
    "使う",
    "行く",
    "来る",
    "大切な",
    "新しい",
    "古い",
    "大きい",
    "小さい",
    "早い",
    "遅い",
    "難しい",
    "簡単な",
    "面白い",
    "楽しい",
    "便利な",
    "必要な",
    "重要な",
    "具体的な",
    "基本的な",
    "最初の",
    "最後の",
    "とても",
    "少し",
    "かなり",
    "もっと",
    "すぐに",
    "ゆっくり",
    "たぶん",
    "きっと",
    "やはり",
    "ところで",
    "しかし",
    "そして",
    "それから",
    "つまり",
    "例えば",
    "なぜなら",
    "ただし",
    "また",
    "まず",
    "次に",
    "最後に",
    "一方で",
    "逆に",
    "特に",
    "週末",
    "来週",
    "先週",
    "毎日",
    "毎朝",
    "夕方",
    "夜",
    "午前",
    "午後",
    "三月",
    "十月",
    "年末",
    "第一歩",
    "振り返り",
    "次の一手",
    "気づき",
    "ひらめき",
    "問い",
    "仮説",
    "検証",
    "根拠",
    "前提",
    "条件",
    "選択肢",
    "メリット",
    "デメリット",
    "リスク",
    "チャンス",
    "優先順位",
    "締め切り",
    "AI",
    "Web",
    "PDF",
    "3つ",
    "10分",
    "2回目",
    "の",
    "が",
    "を",
    "に",
    "で",
    "と",
    "は",
    "も",
    "から",
    "まで",
    "より",
    "へ",
    "こと",
    "もの",
    "ところ",
    "ため",
    "よう",
    "はず",
    "している",
    "したい",
    "できる",
    "なる",
    "ある",
    "いる",
    "ありがとう",
    "よろしく",
    "お疲れさま",
    "なるほど",
    "たしかに",
    "いいね",
});

// Small words (particles and endings) glue content words together more naturally.
constexpr std::array<std::string_view, 12> PARTICLES = {
    "の", "が", "を", "に", "で", "と", "は", "も", "から", "まで", "へ", "や",
};

// One of these is drawn for each node's style colour.
constexpr std::array<std::string_view, 10> COLORS = {
    "#a0c4ff", "#ffadad", "#ffd6a5", "#fdffb6", "#caffbf",
    "#9bf6ff", "#bdb2ff", "#ffc6ff", "#e9ecef", "#fffffc",
};

// 36 symbols. random_id draws six of them, which gives 36^6 possible ids.
constexpr std::string_view ID_CHARS = "abcdefghijklmnopqrstuvwxyz0123456789";

// 2023-01-01T00:00:00Z in ms.
constexpr std::int64_t EPOCH_MS = 1672531200000;
// A 365-day year. created falls up to one year after EPOCH_MS, and updated up to a quarter year
// after created.
constexpr std::int64_t YEAR_MS = 365LL * 24 * 3600 * 1000;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is one per code point
// in valid UTF-8. Example: "会議" is 6 bytes and 2 code points.
std::size_t code_points(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The first `n` code points of UTF-8 text.
std::string_view first_code_points(std::string_view s, std::size_t n) {
  // The loop breaks at the lead byte of code point n+1, so the cut always falls on a boundary. If
  // n covers the whole text, i reaches its size. Example: "今日は" with n = 2 stops at byte 6 and
  // gives "今日".
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == 0) break;
      --n;
    }
  }
  return s.substr(0, i);
}

// Japanese-looking text of exactly `chars` code points (chars >= 1), ending in "。" when it is
// longer than a few characters.
std::string japanese_text(Rng& rng, std::size_t chars) {
  // Whole words are appended, so count can pass chars. The result is cut to length at the end.
  std::string out;
  std::size_t count = 0;
  auto add = [&](std::string_view w) {
    out.append(w);
    count += code_points(w);
  };
  // At most one quote is open at a time. The cut at the end can drop a closing bracket or leave a
  // quote open.
  bool open_quote = false;
  while (count < chars) {
    if (!open_quote && rng.chance(0.04)) {
      add("「");
      open_quote = true;
    }
    add(rng.pick(WORDS));
    if (rng.chance(0.35)) add(rng.pick(PARTICLES));
    if (open_quote && rng.chance(0.3)) {
      add("」");
      open_quote = false;
    }
    // A single draw picks the punctuation: 10% a comma, 6% a full stop, 2% an ideographic space,
    // otherwise none.
    const double r = rng.unit();
    if (r < 0.10) {
      add("、");
    } else if (r < 0.16) {
      add("。");
    } else if (r < 0.18) {
      add("\u3000");
    }
  }
  // Texts of four or fewer code points are cut to exact length without a full stop.
  if (chars <= 4) return std::string(first_code_points(out, chars));
  // chars - 1 code points plus "。" gives exactly chars. Example: chars = 20 gives 19 code points
  // and a full stop.
  std::string text(first_code_points(out, chars - 1));
  text.append("。");
  return text;
}

// One to three words, with a particle before each later word half the time. In 12% of titles a
// second such line follows after a newline.
std::string title_text(Rng& rng) {
  auto line = [&] {
    std::string s;
    const auto words = rng.between(1, 3);
    for (std::int64_t i = 0; i < words; ++i) {
      if (i > 0 && rng.chance(0.5)) s.append(rng.pick(PARTICLES));
      s.append(rng.pick(WORDS));
    }
    return s;
  };
  std::string t = line();
  if (rng.chance(0.12)) {
    t.push_back('\n');
    t.append(line());
  }
  return t;
}

// Six characters can collide, so make_world retries until an id is unused.
std::string random_id(Rng& rng) {
  std::string id(6, ' ');
  for (auto& c : id) c = ID_CHARS[rng.below(ID_CHARS.size())];
  return id;
}

// A coordinate such as 1234.5678901234: ten decimal places, many significant digits.
double coordinate(Rng& rng) {
  // An integer in ±6e13 divided by 1e10 gives at most ±6000 with ten decimals. Example:
  // 12345678901234 becomes 1234.5678901234.
  return static_cast<double>(rng.between(-60000000000000LL, 60000000000000LL)) / 1e10;
}

// Skewed towards few posts: most topics have none or one, a few have up to six.
std::int64_t post_count(Rng& rng) {
  // Twelve of the 20 slots are 0 (60% no posts), four are 1 (20%), and 2, 3 and 4 get 5% each. The
  // slot holding 6 becomes 5 or 6 with equal odds.
  static constexpr std::array<int, 20> TABLE = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 1, 1, 1, 1, 2, 3, 4, 6};
  const int base = rng.pick(TABLE);
  return base == 6 ? rng.between(5, 6) : base;
}

// Skewed towards shorter posts, 20 to 300 characters.
std::size_t post_length(Rng& rng) {
  // Squaring u skews the length towards 20. Example: u = 0.5 gives 20 + 70 = 90. Because u < 1,
  // the largest length is 299.
  const double u = rng.unit();
  return 20 + static_cast<std::size_t>(280.0 * u * u);
}

// A null parent marks the root. It gets a fixed title, coordinates 0 and no posts, and skips those
// draws, but it still draws timestamps and style. The parent id is copied into the node, and every
// container uses sp.
json::object make_node(Rng& rng, const std::string& id, const std::string* parent,
                       json::storage_ptr sp) {
  json::object node(sp);
  // Nine keys: id, parent, title, x, y, posts, created, updated, style.
  node.reserve(9);
  node["id"] = id;
  if (parent) {
    node["parent"] = *parent;
  } else {
    node["parent"] = nullptr;
  }
  node["title"] = parent ? title_text(rng) : std::string("はじまり");
  node["x"] = parent ? coordinate(rng) : 0.0;
  node["y"] = parent ? coordinate(rng) : 0.0;

  // created lies in [EPOCH_MS, EPOCH_MS + YEAR_MS] and updated is never before it. Each post's at
  // falls between the two, inclusive.
  const std::int64_t created = EPOCH_MS + rng.between(0, YEAR_MS);
  const std::int64_t updated = created + rng.between(0, YEAR_MS / 4);

  json::array posts(sp);
  const auto n_posts = parent ? post_count(rng) : 0;
  for (std::int64_t i = 0; i < n_posts; ++i) {
    json::object post(sp);
    post["text"] = japanese_text(rng, post_length(rng));
    // About 30% of posts are by "AI".
    post["by"] = rng.chance(0.3) ? "AI" : "me";
    post["at"] = rng.between(created, updated);
    // "star" is present only when true, in about 10% of posts.
    if (rng.chance(0.1)) post["star"] = true;
    posts.emplace_back(std::move(post));
  }
  node["posts"] = std::move(posts);
  node["created"] = created;
  node["updated"] = updated;

  json::object style(sp);
  style["color"] = rng.pick(COLORS);
  style["collapsed"] = rng.chance(0.1);
  json::array size(sp);
  // Quarter steps give widths of 120 to 400 and heights of 40 to 160.
  size.emplace_back(static_cast<double>(rng.between(480, 1600)) * 0.25);
  size.emplace_back(static_cast<double>(rng.between(160, 640)) * 0.25);
  style["size"] = std::move(size);
  node["style"] = std::move(style);
  return node;
}

}  // namespace

json::value make_world(std::size_t topics, std::uint64_t seed) {
  Rng rng(seed);
  // A default storage_ptr, so every container below shares the default memory resource.
  json::storage_ptr sp;  // the default resource, as a parsed world would use

  // The tree: ids, parents and depths first, in creation order.
  constexpr std::size_t MAX_DEPTH = 8;
  // One more than topics, counting root.
  const std::size_t total = topics + 1;
  std::vector<std::string> ids;
  std::vector<std::size_t> parent_of;
  std::vector<std::size_t> depth;
  ids.reserve(total);
  parent_of.reserve(total);
  depth.reserve(total);
  std::unordered_set<std::string> used;
  used.reserve(total * 2);
  ids.emplace_back("root");
  used.insert("root");
  // The root's parent entry is only a placeholder. It is never read, because index 0 passes
  // nullptr to make_node.
  parent_of.push_back(0);
  depth.push_back(0);

  // Grow by expanding a not-yet-expanded node above the depth limit, the shallower of two
  // random ones: most topics end up at depth 5 to 7, a few at 8. The root goes first.
  std::vector<std::size_t> open{0};
  // If every open node is used up before total is reached, the world has fewer topics than asked.
  while (ids.size() < total && !open.empty()) {
    // Two random open slots are drawn and the shallower node wins, with ties keeping the first.
    // This biases growth towards shallow nodes.
    std::size_t slot = rng.below(open.size());
    const std::size_t other = rng.below(open.size());
    if (depth[open[other]] < depth[open[slot]]) slot = other;
    const std::size_t p = open[slot];
    // Swap-and-pop removes the slot in constant time. The resulting order of open is part of the
    // deterministic sequence.
    open[slot] = open.back();
    open.pop_back();
    const auto fan = static_cast<std::size_t>(rng.between(3, 12));
    // The last expansion may stop before its fan-out is reached, once total is reached.
    for (std::size_t k = 0; k < fan && ids.size() < total; ++k) {
      std::string id;
      // insert's second member is false for an id already taken, so the loop redraws until the id
      // is new.
      do {
        id = random_id(rng);
      } while (!used.insert(id).second);
      ids.push_back(std::move(id));
      parent_of.push_back(p);
      depth.push_back(depth[p] + 1);
      // Children at depth 8 are never opened, so no node is deeper than MAX_DEPTH.
      if (depth[p] + 1 < MAX_DEPTH) open.push_back(ids.size() - 1);
    }
  }

  json::object nodes(sp);
  nodes.reserve(total);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Nodes are inserted in creation order, so each parent comes before its children. ids is no
    // longer resized at this point, so the parent pointer stays valid.
    nodes[ids[i]] = make_node(rng, ids[i], i == 0 ? nullptr : &ids[parent_of[i]], sp);
  }

  // Cross links between topics: about one for every 25 topics.
  json::array links(sp);
  // At least three nodes are needed. a is drawn from 1..n-1, never root, and b from n-2 values
  // shifted past a, so b never equals a or root. Example with n = 5 and a = 2: b is drawn from
  // 1..3, and 2 becomes 3, giving b in {1, 3, 4}.
  if (ids.size() > 2) {
    // 20,001 nodes give 800 links. The same pair may be drawn more than once.
    const std::size_t n_links = ids.size() / 25;
    links.reserve(n_links);
    for (std::size_t i = 0; i < n_links; ++i) {
      const auto a = 1 + rng.below(ids.size() - 1);
      auto b = 1 + rng.below(ids.size() - 2);
      if (b >= a) ++b;
      json::object link(sp);
      link["a"] = ids[a];
      link["b"] = ids[b];
      if (rng.chance(0.3)) link["kind"] = "derive";
      links.emplace_back(std::move(link));
    }
  }

  json::object doc(sp);
  doc["name"] = "ベンチマーク用の大きな世界";
  doc["nodes"] = std::move(nodes);
  doc["links"] = std::move(links);
  // Three times topics plus a draw from 0..999.
  doc["rev"] = static_cast<std::int64_t>(3 * topics + rng.below(1000));
  return doc;
}

}  // namespace vantorel::bench
