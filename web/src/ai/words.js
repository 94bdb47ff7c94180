// What every AI button is called, what it does in one line (its tooltip and the panel's help)
// and how its failure begins ("要約できませんでした: " and the reason), kept together so that
// the page speaks of each feature in the same words everywhere. Each line says what the
// feature sends and what comes back, as its prompt asks for it.

export const WORDS = {
  summary: {
    label: '要約する',
    help: 'このトピックのメモだけを、AI が3行以内に要約します。',
    failed: '要約できませんでした',
  },
  digest: {
    label: 'まとめる',
    help: 'メモと下のトピックの両方から、AI が結局何が言えるかと要点をまとめます。',
    failed: 'まとめられませんでした',
  },
  conclusion: {
    label: 'つまり？',
    help: '下のトピックの中身から、AI が「つまり何が言えるか」とその理由を導きます。',
    failed: '「つまり」を導けませんでした',
  },
  topicize: {
    label: '話題に分ける',
    help: 'メモを AI が話題ごとに整理して見せます。望めば子トピックに分けられます。',
    failed: '話題に分けられませんでした',
  },
  suggest: {
    label: '関連を探す',
    help: '意味のつながりが深いトピックを AI が5つまで探し、つなぐ案を出します。',
    failed: '関連を探せませんでした',
  },
  arrange: {
    label: '並べ替える',
    help: '下のトピックを AI がグループに分け、読みやすい順に並べる案を出します。',
    failed: '並べ替えられませんでした',
  },
  importChat: {
    label: '会話を取り込む',
    help: 'AI との会話を貼り付けると、AI が発言ごとに区切ってメモにします。',
  },
  split: {
    label: '発言に分ける',
    help: '貼り付けた会話を、AI が発言ごとに区切り、だれの発言かを見分けます。',
    failed: '発言に分けられませんでした',
  },
  quiz: {
    label: '○×クイズ',
    help: 'このトピックのメモだけから、AI が○×の確認問題を出します（星付きのメモを優先）。',
    failed: '○×クイズを作れませんでした',
  },
  check: {
    label: '構成を点検',
    help: 'このトピックと下のトピックの組み立てを AI が点検し、直すとよい所を挙げます。',
    failed: '構成を点検できませんでした',
  },
  report: {
    label: '報告書にする',
    help: 'このトピックと下のトピックを、AI が結論から読める報告書（Markdown ファイル）に書き直します。',
    failed: '報告書にできませんでした',
  },
  route: {
    label: '振り分ける',
    help: '書いたメモを AI が読み、合いそうな置き場所を考えます。',
    failed: 'メモを振り分けられませんでした',
  },
};
