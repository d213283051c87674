/*
 * Cuts the value in one left-to-right scan; the list of names filters that same result, so both
 * agree on order and spacing.
 */
#include "rewrite/feature_list.h"

namespace utf::rewrite {

FeatureFilter split_features(Str value) {
  FeatureFilter pieces;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    const size_t length = comma == Str::npos ? value.npos : comma - start;
    Text piece;
    for (char ch : value.substr(start, length)) {
      if (ch != ' ') piece += ch;
    }
    // Pushed before the end test, so `avx2,` gives `avx2` and an empty piece.
    pieces.push_back(utf::move(piece));
    if (comma == Str::npos) return pieces;
    start = comma + 1;
  }
}

FeatureFilter named_features(Str value) {
  FeatureFilter names;
  for (Text& piece : split_features(value)) {
    if (!piece.empty()) names.push_back(utf::move(piece));
  }
  return names;
}

}  // namespace utf::rewrite
