#include "rewrite/test_guard.h"

#include "messages.h"
#include "syntax/literal.h"

namespace utf::rewrite {
namespace {

// The features the set names.
FeatureFilter features_named(const Features& features) {
  Text value;
  if (!syntax::string_value(features.text(), value)) return {};
  return named_features(value);
}

// `all(target_feature = "a", target_feature = "b")`: true when the build enables every feature.
void emit_all_enabled(Builder& out, Names& names, const Features& features,
                      const FeatureFilter& named) {
  out.ident("all").paren([&] {
    for (size_t i = 0; i < named.size(); ++i) {
      if (i > 0) out.punct(',');
      out.ident("target_feature").punct('=');
      out.literal(names.string_literal(named[i]), features.span());
    }
  });
}

void emit_target_arch(Builder& out, Names& names, Str arch) {
  out.ident("target_arch").punct('=').literal(names.string_literal(arch));
}

// `#[cfg(...)] use std::arch::is_..._feature_detected as detected;`
void emit_detector(Builder& out, Names& names, bool aarch64) {
  out.punct('#').bracket([&] {
    out.ident("cfg").paren([&] {
      if (aarch64) {
        emit_target_arch(out, names, "aarch64");
      } else {
        out.ident("not").paren([&] { emit_target_arch(out, names, "aarch64"); });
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

void emit_test_guard(Builder& out, Names& names, const Features& features) {
  const FeatureFilter named = features_named(features);
  out.punct('#').bracket([&] {
    out.ident("cfg").paren([&] {
      out.ident("any").paren([&] {
        emit_all_enabled(out, names, features, named);
        for (Str arch : {"x86", "x86_64", "aarch64"}) {
          out.punct(',');
          emit_target_arch(out, names, arch);
        }
      });
    });
  });
}

void emit_test_skip(Builder& out, Names& names, const Features& features, Str name,
                    bool returns_value, syntax::Slice should_panic) {
  const FeatureFilter named = features_named(features);
  if (named.empty()) return;
  out.punct('#').bracket([&] {
    out.ident("cfg").paren(
        [&] { out.ident("not").paren([&] { emit_all_enabled(out, names, features, named); }); });
  });
  out.brace([&] {
    // The crate may be `no_std`; its tests link `std` all the same.
    out.ident("extern").ident("crate").ident("std").punct(';');
    emit_detector(out, names, true);
    emit_detector(out, names, false);
    out.ident("let").ident("mut").ident("missing").punct('=');
    out.ident("std").colons().ident("string").colons().ident("String").colons();
    out.ident("new").paren([] {}).punct(';');
    for (const Text& feature : named) {
      out.ident("if").punct('!').ident("detected").punct('!').paren([&] {
        out.literal(names.string_literal(feature), features.span());
      });
      out.brace([&] {
        out.ident("missing").punct('+', true).punct('=');
        out.literal(names.string_literal(concat({" ", feature})), features.span()).punct(';');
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
          out.literal(names.string_literal(msg::kTestSkipped)).punct(',');
          out.colons().ident("core").colons().ident("module_path").punct('!').paren([] {});
          out.punct(',').literal(names.string_literal(name));
          out.punct(',').ident("missing");
        });
        out.punct('.').ident("as_bytes").paren([] {});
      });
      out.punct(';');
      if (should_panic) {
        out.ident("std").colons().ident("panic").punct('!').paren([&] {
          if (!should_panic.range.empty()) out.literal("\"{}\"").punct(',').copy(should_panic);
        });
        out.punct(';');
      } else if (returns_value) {
        emit_skipped_value(out);
      } else {
        out.ident("return").punct(';');
      }
    });
  });
}

}  // namespace utf::rewrite
