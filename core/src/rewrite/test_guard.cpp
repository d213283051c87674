#include "rewrite/test_guard.h"

#include <string>

#include "messages.h"
#include "syntax/literal.h"

namespace utf::rewrite {
namespace {

// The named features of the set: its pieces between commas, without spaces and empty pieces.
FeatureFilter named_features(const Features& features) {
  FeatureFilter names = split_features(syntax::string_value(features.text()).value_or(""));
  std::erase(names, std::string());
  return names;
}

// `all(target_feature = "a", target_feature = "b")`: true when the build enables every feature.
void emit_all_enabled(Builder& out, const Features& features, const FeatureFilter& names) {
  out.ident("all").paren([&] {
    for (size_t i = 0; i < names.size(); ++i) {
      if (i > 0) out.punct(',');
      out.ident("target_feature").punct('=');
      out.literal(out.keep(syntax::quote_string(names[i])), features.span());
    }
  });
}

void emit_target_arch(Builder& out, std::string_view arch) {
  out.ident("target_arch").punct('=').literal(out.keep(syntax::quote_string(arch)));
}

// `#[cfg(...)] use std::arch::is_..._feature_detected as detected;`
void emit_detector(Builder& out, bool aarch64) {
  out.punct('#').bracket([&] {
    out.ident("cfg").paren([&] {
      if (aarch64) {
        emit_target_arch(out, "aarch64");
      } else {
        out.ident("not").paren([&] { emit_target_arch(out, "aarch64"); });
      }
    });
  });
  out.ident("use").ident("std").colons().ident("arch").colons();
  out.ident(aarch64 ? "is_aarch64_feature_detected" : "is_x86_feature_detected");
  out.ident("as").ident("detected").punct(';');
}

// A local trait that gives the success value of each return type a test may declare.
void emit_skipped_value(Builder& out) {
  auto skipped_fn = [&](auto&& body) {
    out.brace([&] {
      out.ident("fn").ident("skipped").paren([] {}).punct('-', true).punct('>').ident("Self");
      out.brace(body);
    });
  };
  out.ident("trait").ident("Skipped").brace([&] {
    out.ident("fn").ident("skipped").paren([] {}).punct('-', true).punct('>').ident("Self");
    out.punct(';');
  });
  out.ident("impl").ident("Skipped").ident("for").paren([] {});
  skipped_fn([] {});
  out.ident("impl").punct('<').ident("T").punct(':').ident("Skipped").punct(',').ident("E");
  out.punct('>').ident("Skipped").ident("for");
  out.colons().ident("core").colons().ident("result").colons().ident("Result");
  out.punct('<').ident("T").punct(',').ident("E").punct('>');
  skipped_fn([&] {
    out.colons().ident("core").colons().ident("result").colons().ident("Result").colons();
    out.ident("Ok").paren([&] { out.ident("T").colons().ident("skipped").paren([] {}); });
  });
  out.ident("impl").ident("Skipped").ident("for");
  out.ident("std").colons().ident("process").colons().ident("ExitCode");
  skipped_fn([&] {
    out.ident("std").colons().ident("process").colons().ident("ExitCode").colons();
    out.ident("SUCCESS");
  });
  out.ident("return").ident("Skipped").colons().ident("skipped").paren([] {}).punct(';');
}

}  // namespace

void emit_test_guard(Builder& out, const Features& features) {
  FeatureFilter names = named_features(features);
  out.punct('#').bracket([&] {
    out.ident("cfg").paren([&] {
      out.ident("any").paren([&] {
        emit_all_enabled(out, features, names);
        for (std::string_view arch : {"x86", "x86_64", "aarch64"}) {
          out.punct(',');
          emit_target_arch(out, arch);
        }
      });
    });
  });
}

void emit_test_skip(Builder& out, const Features& features, std::string_view name,
                    bool returns_value) {
  FeatureFilter names = named_features(features);
  if (names.empty()) return;
  out.punct('#').bracket([&] {
    out.ident("cfg").paren(
        [&] { out.ident("not").paren([&] { emit_all_enabled(out, features, names); }); });
  });
  out.brace([&] {
    // The crate may be `no_std`; its tests link `std` all the same.
    out.ident("extern").ident("crate").ident("std").punct(';');
    emit_detector(out, true);
    emit_detector(out, false);
    out.ident("let").ident("mut").ident("missing").punct('=');
    out.ident("std").colons().ident("string").colons().ident("String").colons();
    out.ident("new").paren([] {}).punct(';');
    for (const std::string& feature : names) {
      out.ident("if").punct('!').ident("detected").punct('!').paren([&] {
        out.literal(out.keep(syntax::quote_string(feature)), features.span());
      });
      out.brace([&] {
        out.ident("missing").punct('+', true).punct('=');
        out.literal(out.keep(syntax::quote_string(" " + feature)), features.span()).punct(';');
      });
    }
    out.ident("if").punct('!').ident("missing").punct('.').ident("is_empty").paren([] {});
    out.brace([&] {
      // One write of the whole line, to the stream itself: the harness captures what
      // `eprintln!` prints, and would show it only for a failed test.
      out.ident("let").ident("_").punct('=');
      out.ident("std").colons().ident("io").colons().ident("Write").colons().ident("write_all");
      out.paren([&] {
        out.punct('&').ident("mut").ident("std").colons().ident("io").colons().ident("stderr");
        out.paren([] {}).punct(',');
        out.ident("std").colons().ident("format").punct('!').paren([&] {
          out.literal(out.keep(syntax::quote_string(msg::kTestSkipped))).punct(',');
          out.colons().ident("core").colons().ident("module_path").punct('!').paren([] {});
          out.punct(',').literal(out.keep(syntax::quote_string(name)));
          out.punct(',').ident("missing");
        });
        out.punct('.').ident("as_bytes").paren([] {});
      });
      out.punct(';');
      if (returns_value) {
        emit_skipped_value(out);
      } else {
        out.ident("return").punct(';');
      }
    });
  });
}

}  // namespace utf::rewrite
