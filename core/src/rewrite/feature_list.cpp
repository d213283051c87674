#include "rewrite/feature_list.h"

#include "messages.h"
#include "syntax/literal.h"

namespace utf::rewrite {

bool lists_feature(const FeatureFilter& filter, Str name) {
  for (const Text& feature : filter) {
    if (feature == name) return true;
  }
  return false;
}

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

syntax::Status reject_spaces(const syntax::Token& literal, Str value) {
  Text without;
  size_t spaces = 0;
  for (char ch : value) {
    if (ch == ' ') {
      ++spaces;
    } else {
      without += ch;
    }
  }
  if (spaces == 0) return syntax::Status::success();
  return syntax::make_error(literal.span,
                            concat({spaces == 1 ? msg::kRemoveSpace : msg::kRemoveSpaces,
                                    syntax::quote_string(without)}));
}

}  // namespace utf::rewrite
