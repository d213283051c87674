#include "rewrite/test_guard.h"

#include "messages.h"
#include "syntax/literal.h"

namespace utf::rewrite {
namespace {

// The features the set names.
FeatureFilter features_named(const Features& features) {
  Text value;
  // A literal without a value gives the same empty list as a set that names nothing, and both
  // callers handle that case.
  if (!syntax::string_value(features.text(), value)) return {};
  return named_features(value);
}

// `all(target_feature = "a", target_feature = "b")`: true when the build enables every feature.
void emit_all_enabled(Builder& out, Names& names, const Features& features,
                      const FeatureFilter& named) {
  // With no names this is `all()`, which `cfg` takes as true, so the guard then keeps the test on
  // every target.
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

// The features of aarch64 that the run-time detection macro cannot check: a test selects them at
// compile time (`cfg!(target_feature = ..)`), and so skips on a CPU that has them when the build
// does not enable them.
bool detected_at_compile_time_on_aarch64(Str feature) {
  for (Str f : {"lor",   "pan",   "pmuv3", "spe",   "vh",    "ras",   "v8.1a",
                "v8.2a", "v8.3a", "v8.4a", "v8.5a", "v8.6a", "v8.7a", "v8.8a",
                "v8.9a", "v9a",   "v9.1a", "v9.2a", "v9.3a", "v9.4a", "v9.5a"}) {
    if (feature == f) return true;
  }
  return false;
}

// `#[cfg(..)] fn lacking() -> [&'static str; N] { [..] }`: for each feature, `""` when the CPU
// has it and `" feature"` when it lacks it, by the detection macro of the target, called by a path
// that no name of the user's can shadow (`std` is the block's own `extern crate`).
void emit_lacking(Builder& out, Names& names, const Features& features, const FeatureFilter& named,
                  bool aarch64) {
  out.punct('#').bracket([&] {
    out.ident("cfg").paren([&] {
      if (aarch64) {
        emit_target_arch(out, names, "aarch64");
      } else {
        out.ident("not").paren([&] { emit_target_arch(out, names, "aarch64"); });
      }
    });
  });
  out.ident("fn").ident("lacking").paren([] {}).punct('-', true).punct('>');
  out.bracket([&] {
    out.punct('&').punct('\'', true).ident("static").ident("str").punct(';');
    out.literal(names.intern(Decimal(named.size())));
  });
  out.brace([&] {
    out.bracket([&] {
      for (size_t i = 0; i < named.size(); ++i) {
        const Text& feature = named[i];
        if (i > 0) out.punct(',');
        out.ident("if");
        const auto literal = [&] { out.literal(names.string_literal(feature), features.span()); };
        if (aarch64 && detected_at_compile_time_on_aarch64(feature)) {
          out.colons().ident("core").colons().ident("cfg").punct('!').paren([&] {
            out.ident("target_feature").punct('=');
            literal();
          });
        } else {
          out.ident("std").colons().ident("arch").colons();
          out.ident(aarch64 ? "is_aarch64_feature_detected" : "is_x86_feature_detected");
          out.punct('!').paren(literal);
        }
        out.brace([&] { out.literal(names.string_literal("")); });
        out.ident("else").brace([&] {
          out.literal(names.string_literal(concat({" ", feature})), features.span());
        });
      }
    });
  });
}

// `::core::option::Option`
void emit_option(Builder& out) {
  out.colons().ident("core").colons().ident("option").colons().ident("Option");
}

// `std::process::NAME`
void emit_process(Builder& out, Str name) {
  out.ident("std").colons().ident("process").colons().ident(name);
}

// A test that returns `impl Termination`: its result is the inner function's, or none when
// skipped, in a type that reports either: `struct Outcome<T>(Option<T>);` and its `Termination`.
void emit_outcome(Builder& out) {
  out.ident("struct").ident("Outcome").punct('<').ident("T").punct('>');
  out.paren([&] {
    emit_option(out);
    out.punct('<').ident("T").punct('>');
  });
  out.punct(';');
  out.ident("impl").punct('<').ident("T").punct(':');
  emit_process(out, "Termination");
  out.punct('>');
  emit_process(out, "Termination");
  out.ident("for").ident("Outcome").punct('<').ident("T").punct('>');
  out.brace([&] {
    out.ident("fn").ident("report").paren([&] { out.ident("self"); }).punct('-', true).punct('>');
    emit_process(out, "ExitCode");
    out.brace([&] {
      out.ident("self").punct('.').literal("0").punct('.').ident("map_or").paren([&] {
        emit_process(out, "ExitCode");
        out.colons().ident("SUCCESS").punct(',');
        emit_process(out, "Termination");
        out.colons().ident("report");
      });
    });
  });
}

// A local trait that gives the success value of each return type a test may declare.
void emit_skipped_value(Builder& out) {
  auto skipped_fn = [&](auto&& body) {
    out.brace([&] {
      // The `true` joins `-` to the next token, so that the pair reads as `->`.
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
  // The impl recurses through the success type: for `Result<Result<(), A>, B>` it yields
  // `Ok(Ok(()))`. `E` has no bound, since no error value is ever made.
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
  // `Self` is inferred from the test's return type, so that type need not be written out here; one
  // without an impl above does not compile.
  out.ident("return").ident("Skipped").colons().ident("skipped").paren([] {}).punct(';');
}

}  // namespace

void emit_test_guard(Builder& out, Names& names, const Features& features) {
  const FeatureFilter named = features_named(features);
  out.punct('#').bracket([&] {
    out.ident("cfg").paren([&] {
      out.ident("any").paren([&] {
        emit_all_enabled(out, names, features, named);
        // The comma comes before each name because `all(...)` is already the first operand of
        // `any`.
        for (Str arch : {"x86", "x86_64", "aarch64"}) {
          out.punct(',');
          emit_target_arch(out, names, arch);
        }
      });
    });
  });
}

bool emit_test_skip(Builder& out, Names& names, const Features& features, Str name,
                    TestResult result, FunctionRef<void()> call, syntax::Slice should_panic) {
  const FeatureFilter named = features_named(features);
  if (named.empty()) return false;
  out.punct('#').bracket([&] {
    out.ident("cfg").paren(
        [&] { out.ident("not").paren([&] { emit_all_enabled(out, names, features, named); }); });
  });
  out.brace([&] {
    // The crate may be `no_std`; its tests link `std` all the same. The block's names (`std`,
    // `lacking`, `Outcome`) shadow any of the user's, and it binds no variable, which a constant
    // of the user's could turn into a pattern.
    out.ident("extern").ident("crate").ident("std").punct(';');
    emit_lacking(out, names, features, named, true);
    emit_lacking(out, names, features, named, false);
    if (result == TestResult::Opaque) emit_outcome(out);
    const Str none = names.string_literal("");
    out.ident("if").ident("lacking").paren([] {}).punct('!', true).punct('=');
    out.bracket([&] { out.literal(none).punct(';').literal(names.intern(Decimal(named.size()))); });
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
          out.punct(',').ident("lacking").paren([] {}).punct('.').ident("concat").paren([] {});
        });
        out.punct('.').ident("as_bytes").paren([] {});
      });
      out.punct(';');
      if (should_panic) {
        out.ident("std").colons().ident("panic").punct('!').paren([&] {
          if (!should_panic.range.empty()) out.literal("\"{}\"").punct(',').copy(should_panic);
        });
        out.punct(';');
        return;
      }
      switch (result) {
        case TestResult::Unit:
          out.ident("return").punct(';');
          break;
        case TestResult::Value:
          emit_skipped_value(out);
          break;
        case TestResult::Opaque:
          out.ident("return").ident("Outcome").paren([&] {
            emit_option(out);
            out.colons().ident("None");
          });
          out.punct(';');
          break;
      }
    });
    if (result == TestResult::Opaque) {
      out.ident("return").ident("Outcome").paren([&] {
        emit_option(out);
        out.colons().ident("Some").paren(call);
      });
      out.punct(';');
    }
  });
  if (result == TestResult::Opaque) {
    // The features are enabled at compile time: the inner function's result, as it is.
    out.punct('#').bracket(
        [&] { out.ident("cfg").paren([&] { emit_all_enabled(out, names, features, named); }); });
    out.brace([&] {
      out.ident("return");
      call();
      out.punct(';');
    });
  }
  return result == TestResult::Opaque;
}

}  // namespace utf::rewrite
