#include "rewrite/copy_selection.h"

#include "messages.h"

namespace utf::rewrite {
namespace {

// The features that `std`'s detection macros detect on stable Rust; a feature outside the list is
// checked at compile time alone (the macros reject names they do not know).
constexpr Str kX86Detected[] = {
    "aes",
    "pclmulqdq",
    "rdrand",
    "rdseed",
    "tsc",
    "mmx",
    "sse",
    "sse2",
    "sse3",
    "ssse3",
    "sse4.1",
    "sse4.2",
    "sse4a",
    "sha",
    "avx",
    "avx2",
    "avx512f",
    "avx512cd",
    "avx512er",
    "avx512pf",
    "avx512bw",
    "avx512dq",
    "avx512vl",
    "avx512ifma",
    "avx512vbmi",
    "avx512vpopcntdq",
    "avx512vbmi2",
    "gfni",
    "vaes",
    "vpclmulqdq",
    "avx512vnni",
    "avx512bitalg",
    "avx512bf16",
    "avx512fp16",
    "avxvnni",
    "avxifma",
    "avxneconvert",
    "avxvnniint8",
    "avxvnniint16",
    "f16c",
    "fma",
    "bmi1",
    "bmi2",
    "abm",
    "lzcnt",
    "tbm",
    "popcnt",
    "fxsr",
    "xsave",
    "xsaveopt",
    "xsaves",
    "xsavec",
    "cmpxchg16b",
    "kl",
    "widekl",
    "adx",
    "rtm",
    "movbe",
    "ermsb",
    "sha512",
    "sm3",
    "sm4",
    "avx512vp2intersect",
};
constexpr Str kAarch64Detected[] = {
    "asimd",   "neon",   "pmull", "fp",       "fp16",     "sve",       "crc",
    "lse",     "lse2",   "rdm",   "rcpc",     "rcpc2",    "dotprod",   "tme",
    "fhm",     "dit",    "flagm", "ssbs",     "sb",       "paca",      "pacg",
    "dpb",     "dpb2",   "sve2",  "sve2-aes", "sve2-sm4", "sve2-sha3", "sve2-bitperm",
    "frintts", "i8mm",   "f32mm", "f64mm",    "bf16",     "rand",      "bti",
    "mte",     "jsconv", "fcma",  "aes",      "sha2",     "sha3",      "sm4",
};

template <size_t N>
bool detectable(const Str (&list)[N], Str feature) {
  for (Str f : list) {
    if (f == feature) return true;
  }
  return false;
}

}  // namespace

using syntax::Attribute;
using syntax::Range;
using syntax::SpanId;

CopySelection::CopySelection(Builder& out, Names& names, const TokenBuffer& attr,
                             const TokenBuffer& in, const Item& module,
                             const List<DispatchCopy>& copies, bool no_std)
    : out_(out),
      names_(names),
      attr_(attr),
      in_(in),
      module_(module),
      copies_(copies),
      no_std_(no_std),
      cs_(syntax::call_site_at(in[module.mod()->name].span)) {}

// `::core::` and the segments, resolved at the call site.
void CopySelection::core_path(std::initializer_list<Str> segments, SpanId at) {
  out_.colons(at).ident("core", at);
  for (Str s : segments) out_.colons(at).ident(s, at);
}
void CopySelection::relaxed(SpanId at) { core_path({"sync", "atomic", "Ordering", "Relaxed"}, at); }

// `all(condition)` of copy k, or nothing for a plain copy.
bool CopySelection::condition(size_t k, SpanId at) {
  if (!copies_[k].condition) return false;
  out_.ident("all", at).paren([&] { out_.copy(copies_[k].condition); });
  return true;
}
void CopySelection::features_enabled(size_t k, SpanId at) {
  const DispatchCopy& copy = copies_[k];
  for (size_t i = 0; i < copy.features.size(); ++i) {
    if (i > 0) out_.punct(',', false, at);
    out_.ident("target_feature", at).punct('=', false, at);
    out_.literal(names_.string_literal(copy.features[i]), attr_[copy.literal].span);
  }
}
// Copy k exists and has its features at compile time.
void CopySelection::exists_enabled(size_t k, SpanId at) {
  out_.ident("all", at).paren([&] {
    if (condition(k, at)) out_.punct(',', false, at);
    features_enabled(k, at);
  });
}

// Whether copy k can be the direct call: under run-time selection, no later copy may exist.
bool CopySelection::may_be_direct(size_t k) const {
  if (no_std()) return true;
  for (size_t j = k + 1; j < copies_.size(); ++j) {
    if (!copies_[j].condition) return false;
  }
  return true;
}
// The cfg predicate under which copy k is called directly: it exists with its features enabled,
// and no later copy is chosen instead.
void CopySelection::direct(size_t k, SpanId at) {
  out_.ident("all", at).paren([&] {
    exists_enabled(k, at);
    out_.punct(',', false, at).ident("not", at).paren([&] {
      out_.ident("any", at).paren([&] {
        for (size_t j = k + 1; j < copies_.size(); ++j) {
          if (j > k + 1) out_.punct(',', false, at);
          if (no_std()) {
            exists_enabled(j, at);
          } else {
            condition(j, at);
          }
        }
      });
    });
  });
}
// `any(...)` of every direct predicate: the run-time path is compiled where it does not hold.
void CopySelection::any_direct(SpanId at) {
  out_.ident("any", at).paren([&] {
    bool first = true;
    for (size_t k = 0; k < copies_.size(); ++k) {
      if (!may_be_direct(k)) continue;
      if (!first) out_.punct(',', false, at);
      first = false;
      direct(k, at);
    }
  });
}
void CopySelection::cfg(SpanId at, FunctionRef<void()> predicate) {
  out_.punct('#', false, at).bracket([&] { out_.ident("cfg", at).paren([&] { predicate(); }); });
}
void CopySelection::cfg_condition(size_t k, SpanId at) {
  if (copies_[k].condition) cfg(at, [&] { condition(k, at); });
}

// The text a dispatched call panics with when no copy can serve it.
Str CopySelection::panic_message() {
  Text message(no_std() ? msg::kDispatchNoCopyEnabled : msg::kDispatchNoCopyRuns);
  message += "module `";
  message += unraw(in_[module_.mod()->name].text);
  message += "`, feature sets";
  for (size_t k = 0; k < copies_.size(); ++k) {
    message += k == 0 ? " " : ", ";
    message += attr_[copies_[k].literal].text;
  }
  return names_.string_literal(message);
}
void CopySelection::panic(SpanId at) {
  const Str message = panic_message();
  core_path({"panic"}, at);
  out_.punct('!', false, at).paren([&] {
    out_.literal(names_.string_literal("{}"), at).punct(',', false, at).literal(message, at);
  });
}

// The functions of `dispatched` that use a helper: all of them, or for `pointer` those that
// call through a pointer.
void CopySelection::each_user(const List<DispatchedFunction>& dispatched, bool pointer,
                              FunctionRef<void(const Item&)> f) const {
  for (const DispatchedFunction& d : dispatched) {
    if (!pointer || d.pointer) f(*d.item);
  }
}
bool CopySelection::is_cfg(const Attribute& a) const {
  return !a.inner && a.form == Attribute::Form::List && syntax::is_path_eq(in_, a.path, "cfg");
}
bool CopySelection::any_cfg(const List<DispatchedFunction>& dispatched, bool pointer) const {
  bool any = false;
  each_user(dispatched, pointer, [&](const Item& item) {
    for (const Attribute& a : item.attrs) any = any || is_cfg(a);
  });
  return any;
}
// `any(...)` of the users' `cfg` predicates: a helper exists where a function that uses it
// does, so that none is dead code.
void CopySelection::where_used(const List<DispatchedFunction>& dispatched, bool pointer,
                               SpanId at) {
  out_.ident("any", at).paren([&] {
    bool first = true;
    each_user(dispatched, pointer, [&](const Item& item) {
      if (!first) out_.punct(',', false, at);
      first = false;
      out_.ident("all", at).paren([&] {
        bool first_cfg = true;
        for (const Attribute& a : item.attrs) {
          if (!is_cfg(a)) continue;
          if (!first_cfg) out_.punct(',', false, at);
          first_cfg = false;
          out_.ident("all", at).copy(in_, Range{a.args.index, in_.next(a.args.index)});
        }
      });
    });
  });
}

// The helpers of run-time selection, in a module of their own: the cached copy index and the
// cold function that detects the features and fills it in, each where a dispatched function
// uses it.
void CopySelection::helpers(const List<DispatchedFunction>& dispatched) {
  const SpanId at = cs_;
  cfg(at, [&] {
    auto runtime = [&] { out_.ident("not", at).paren([&] { any_direct(at); }); };
    if (!any_cfg(dispatched, false)) return runtime();
    out_.ident("all", at).paren([&] {
      runtime();
      out_.punct(',', false, at);
      where_used(dispatched, false, at);
    });
  });
  bool pointers = false;
  each_user(dispatched, true, [&](const Item&) { pointers = true; });
  out_.ident("mod", at).ident("__dispatch__", at).brace([&] {
    auto pub_super = [&] { out_.ident("pub", at).paren([&] { out_.ident("super", at); }); };
    // 0 until chosen, then one more than the index of the chosen copy.
    pub_super();
    out_.ident("static", at).ident("CHOSEN", at).punct(':', false, at);
    core_path({"sync", "atomic", "AtomicUsize"}, at);
    out_.punct('=', false, at);
    core_path({"sync", "atomic", "AtomicUsize", "new"}, at);
    out_.paren([&] { out_.literal("0", at); }).punct(';', false, at);
    // The chosen copy's number, choosing it on the first call: for the functions that call
    // through a pointer.
    if (pointers) {
      if (any_cfg(dispatched, true)) cfg(at, [&] { where_used(dispatched, true, at); });
      out_.punct('#', false, at).bracket([&] { out_.ident("inline", at); });
      pub_super();
      out_.ident("fn", at).ident("chosen", at).paren([] {});
      out_.punct('-', true, at).punct('>', false, at).ident("usize", at).brace([&] {
        out_.ident("let", at).ident("chosen", at).punct('=', false, at).ident("CHOSEN", at);
        out_.punct('.', false, at).ident("load", at).paren([&] { relaxed(at); });
        out_.punct(';', false, at);
        out_.ident("if", at).ident("chosen", at).punct('!', true, at).punct('=', false, at);
        out_.literal("0", at).brace([&] { out_.ident("chosen", at); });
        out_.ident("else", at).brace([&] { out_.ident("choose", at).paren([] {}); });
      });
    }
    out_.punct('#', false, at).bracket([&] { out_.ident("cold", at); });
    out_.punct('#', false, at).bracket([&] {
      out_.ident("inline", at).paren([&] { out_.ident("never", at); });
    });
    pub_super();
    out_.ident("fn", at).ident("choose", at).paren([] {});
    out_.punct('-', true, at).punct('>', false, at).ident("usize", at).brace([&] {
      out_.ident("let", at).ident("chosen", at).punct('=', false, at);
      for (size_t k = copies_.size(); k-- > 0;) {
        out_.ident("if", at).ident(supports(k), at).paren([] {});
        out_.brace([&] { out_.literal(copy_number(k), at); });
        out_.ident("else", at);
      }
      out_.brace([&] { panic(at); });
      out_.punct(';', false, at);
      out_.ident("CHOSEN", at).punct('.', false, at).ident("store", at).paren([&] {
        out_.ident("chosen", at).punct(',', false, at);
        relaxed(at);
      });
      out_.punct(';', false, at).ident("chosen", at);
    });
    for (size_t k = 0; k < copies_.size(); ++k) support(k);
  });
}

Str CopySelection::supports(size_t k) {
  return names_.intern(concat({"supports_", Decimal(k + 1)}));
}
Str CopySelection::copy_number(size_t k) { return names_.intern(Decimal(k + 1)); }

// `supports_K()`: whether copy K exists and the CPU has its features, in one version per kind of
// target.
void CopySelection::support(size_t k) {
  const SpanId at = cs_;
  const DispatchCopy& copy = copies_[k];
  const Str name = supports(k);
  auto version = [&](FunctionRef<void()> target, FunctionRef<void()> body) {
    cfg(at, [&] {
      out_.ident("all", at).paren([&] {
        if (condition(k, at)) out_.punct(',', false, at);
        target();
      });
    });
    out_.ident("fn", at).ident(name, at).paren([] {});
    out_.punct('-', true, at).punct('>', false, at).ident("bool", at).brace([&] { body(); });
  };
  auto arch = [&](Str value) {
    out_.ident("target_arch", at).punct('=', false, at);
    out_.literal(names_.string_literal(value), at);
  };
  auto x86 = [&] {
    out_.ident("any", at).paren([&] {
      arch("x86");
      out_.punct(',', false, at);
      arch("x86_64");
    });
  };
  // Each feature enabled at compile time, or detected where `std` has a macro that detects it.
  auto test = [&](bool aarch64) {
    if (copy.features.empty()) {
      out_.ident("true", at);
      return;
    }
    const bool several = copy.features.size() > 1;
    for (size_t i = 0; i < copy.features.size(); ++i) {
      const Text& f = copy.features[i];
      if (i > 0) out_.punct('&', true, at).punct('&', false, at);
      const bool runtime = aarch64 ? detectable(kAarch64Detected, f) : detectable(kX86Detected, f);
      auto term = [&] {
        core_path({"cfg"}, at);
        out_.punct('!', false, at).paren([&] {
          out_.ident("target_feature", at).punct('=', false, at);
          out_.literal(names_.string_literal(f), attr_[copy.literal].span);
        });
        if (!runtime) return;
        out_.punct('|', true, at).punct('|', false, at);
        out_.colons(at).ident("std", at).colons(at);
        if (aarch64) {
          out_.ident("arch", at).colons(at).ident("is_aarch64_feature_detected", at);
        } else {
          out_.ident("is_x86_feature_detected", at);
        }
        out_.punct('!', false, at).paren([&] {
          out_.literal(names_.string_literal(f), attr_[copy.literal].span);
        });
      };
      if (several && runtime) {
        out_.paren(term);
      } else {
        term();
      }
    }
  };
  version(x86, [&] { test(false); });
  version([&] { arch("aarch64"); }, [&] { test(true); });
  version(
      [&] {
        out_.ident("not", at).paren([&] {
          out_.ident("any", at).paren([&] {
            arch("x86");
            out_.punct(',', false, at);
            arch("x86_64");
            out_.punct(',', false, at);
            arch("aarch64");
          });
        });
      },
      [&] {
        core_path({"cfg"}, at);
        out_.punct('!', false, at).paren([&] {
          out_.ident("all", at).paren([&] { features_enabled(k, at); });
        });
      });
  if (copy.condition) {
    cfg(at, [&] {
      out_.ident("not", at).paren(
          [&] { out_.ident("all", at).paren([&] { out_.copy(copy.condition); }); });
    });
    out_.ident("fn", at).ident(name, at).paren([] {});
    out_.punct('-', true, at).punct('>', false, at).ident("bool", at).brace([&] {
      out_.ident("false", at);
    });
  }
}

}  // namespace utf::rewrite
