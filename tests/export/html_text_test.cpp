// Character references decoded as a browser decodes them in text.

#include "export/html_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using vantorel::export_::decode_html_references;
using vantorel::export_::named_references;

TEST(HtmlReferences, DecodedLikeABrowser) {
  struct Case {
    const char* input;
    const char* output;
  };
  const std::vector<Case> cases = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&lt;b&gt; &quot;x&quot; &#39;y&#39;", "<b> \"x\" 'y'"},
      {"&hellip;&nbsp;&copy;", "…\u00a0©"},
      {"&NotNestedGreaterGreater;", "\u2aa2\u0338"},  // a name for two code points
      {"&amp", "&"},                                  // legacy name without ";"
      {"&ampx", "&x"},
      {"&notit;", "¬it;"},  // longest legacy prefix
      {"&notin;", "∉"},
      {"&bogus; & &;", "&bogus; & &;"},  // not references
      {"&AMP; &Amp;", "& &Amp;"},        // names are case-sensitive
      {"&#12354;&#x3042;&#X3042", "あああ"},
      {"&#0;&#xD800;&#x110000;&#99999999999999999999;", "\ufffd\ufffd\ufffd\ufffd"},
      {"&#128;&#x92;&#x9D;", "€’\u009d"},  // read as windows-1252
      {"&#;&#x;&#xG;", "&#;&#x;&#xG;"},
      {"&&amp;amp;", "&&amp;"},  // decoded once
      {"日本&#x8A9E;", "日本語"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(decode_html_references(c.input), c.output);
  }
}

TEST(HtmlReferences, TableIsTheFullSortedList) {
  const auto table = named_references();
  EXPECT_EQ(table.size(), 2231u);
  EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; }));
}

}  // namespace
