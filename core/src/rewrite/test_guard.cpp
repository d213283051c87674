#include "rewrite/test_guard.h"

#include <string>

#include "syntax/literal.h"

namespace utf::rewrite {

void emit_test_guard(Builder& out, const Features& features) {
  std::string value = syntax::string_value(features.text()).value_or("");
  out.punct('#').bracket([&] {
    out.ident("cfg").paren([&] {
      if (value.find(',') == std::string::npos) {
        out.ident("target_feature").punct('=').copy(*features.buffer, features.index);
        return;
      }
      out.ident("all").paren([&] {
        bool first = true;
        size_t start = 0;
        while (start <= value.size()) {
          size_t comma = value.find(',', start);
          if (comma == std::string::npos) comma = value.size();
          std::string piece;
          for (size_t i = start; i < comma; ++i) {
            if (value[i] != ' ') piece += value[i];
          }
          start = comma + 1;
          if (piece.empty()) continue;
          if (!first) out.punct(',');
          first = false;
          out.ident("target_feature").punct('=');
          out.literal(out.keep(syntax::quote_string(piece)), features.span());
        }
      });
    });
  });
}

}  // namespace utf::rewrite
