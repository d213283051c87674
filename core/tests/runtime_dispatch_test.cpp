// Run-time dispatch of a specialized module: the `dispatch` argument and the dispatcher module it
// adds beside the copies (forwarding functions, selection, the functions it refuses).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "messages.h"
#include "support.h"
#include "syntax/literal.h"

namespace utf::test {
namespace {

std::string in_quotes(Str message) { return "\"" + std::string(sv(message)) + "\""; }
std::string at_end(Str expected) { return in_quotes(concat({msg::kEndOfInputPrefix, expected})); }

TEST(RuntimeDispatch, MalformedDispatchArgumentsGiveOneError) {
  struct Case {
    std::string_view attr;
    std::string expect;
  };
  const std::string last = in_quotes(msg::kDispatchComesLast);
  const Case cases[] = {
      {.attr = "dispatch, \"sse2\"", .expect = last + " @ a1:11"},
      {.attr = "\"sse2\", dispatch \"avx2\"", .expect = last + " @ a1:18"},
      {.attr = "\"sse2\", dispatch, dispatch", .expect = last + " @ a1:19"},
      {.attr = "\"sse2\", dispatch[f]", .expect = last + " @ a1:17"},
      {.attr = "\"sse2\", dispatch()", .expect = at_end(msg::kExpectedIdentifier) + " @ a1:18"},
      {.attr = "\"sse2\", dispatch(f g)", .expect = in_quotes(msg::kExpectedComma) + " @ a1:20"},
      {.attr = "\"sse2\", dispatch(f, \"g\")",
       .expect = in_quotes(msg::kExpectedIdentifier) + " @ a1:21"},
      {.attr = "\"sse2\", dispatch(,)", .expect = in_quotes(msg::kExpectedIdentifier) + " @ a1:18"},
      // Not the keyword: the argument is still a missing string.
      {.attr = "\"sse2\", r#dispatch",
       .expect = in_quotes(msg::kExpectedStringLiteral) + " @ a1:9"},
      {.attr = "\"sse2\", Dispatch", .expect = in_quotes(msg::kExpectedStringLiteral) + " @ a1:9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr);
    Expansion e = expand(Entry::Specialize, c.attr, "mod simd { pub fn f() {} }");
    EXPECT_EQ(e.errors(), c.expect);
    EXPECT_EQ(e.out.size(), 10u) << e.text();
  }
}

// The output for the feature sets `sets` on `item`.
std::string with(std::string_view sets, std::string_view item) {
  return expand(Entry::Specialize, sets, item).text();
}

// What `dispatch_arg` adds after the copies of `sets` on `item`: the dispatcher module. The
// copies come first, exactly as without it.
std::string dispatcher(std::string_view sets, std::string_view dispatch_arg,
                       std::string_view item) {
  const std::string copies = with(sets, item);
  const std::string all = with(std::string(sets) + ", " + std::string(dispatch_arg), item);
  EXPECT_EQ(all.substr(0, copies.size()), copies);
  return all.size() > copies.size() ? all.substr(copies.size() + (copies.empty() ? 0 : 1)) : "";
}

// Whether the output text holds `piece` (balanced source text).
bool holds(const std::string& text, std::string_view piece) {
  const std::string normal = normalize(piece);
  EXPECT_FALSE(normal.empty()) << piece;
  return text.find(normal) != std::string::npos;
}

TEST(RuntimeDispatch, TheCopiesStayAsTheyAreAndTheDispatcherFollowsThem) {
  for (std::string_view item : {"pub mod m { pub fn f(x: u8) -> u8 { x } fn g() {} }",
                                "mod m { #[for_target_feature(\"avx2\")] pub fn f() {} "
                                "#[for_target_feature(\"sse2\")] pub fn f() {} struct S; }"}) {
    SCOPED_TRACE(item);
    const std::string d = dispatcher("\"sse2\", \"avx2\"", "dispatch", item);
    EXPECT_EQ(d.substr(0, d.find('{')), normalize(item.substr(0, item.find('{'))) + " ");
    EXPECT_EQ(dispatcher("\"sse2\", \"avx2\"", "dispatch,", item), d);
  }
}

TEST(RuntimeDispatch, ANonGenericFunctionCallsThroughACachedPointer) {
  Expansion e =
      expand(Entry::Specialize, "\"sse2\", dispatch", "pub mod m { pub fn f(x: u8) -> u8 { x } }");
  const std::string copy = with("\"sse2\"", "pub mod m { pub fn f(x: u8) -> u8 { x } }");
  EXPECT_EQ(e.text(), normalize(copy + " " +
                                R"(pub mod m {
  #[inline]
  pub fn f(x: u8) -> u8 {
    #[cfg(all(all(target_feature = "sse2"), not(any())))]
    { return super::m_sse2::f(x); }
    #[cfg(not(any(all(all(target_feature = "sse2"), not(any())))))]
    {
      static __DISPATCH_POINTER__: ::core::sync::atomic::AtomicPtr<()> =
          ::core::sync::atomic::AtomicPtr::new(__dispatch_resolve__ as *mut ());
      fn __dispatch_resolve__(x: u8) -> u8 {
        let __dispatch_copy__: fn(u8) -> u8 = match __dispatch__::chosen() {
          1 => super::m_sse2::f,
          _ => ::core::unreachable!(),
        };
        __DISPATCH_POINTER__.store(__dispatch_copy__ as *mut (),
                                   ::core::sync::atomic::Ordering::Relaxed);
        __dispatch_copy__(x)
      }
      let __dispatch_copy__: fn(u8) -> u8 = unsafe {
        ::core::mem::transmute:: < *mut (), fn(u8) -> u8>(
            __DISPATCH_POINTER__.load(::core::sync::atomic::Ordering::Relaxed))
      };
      __dispatch_copy__(x)
    }
  }
  #[cfg(not(any(all(all(target_feature = "sse2"), not(any())))))]
  mod __dispatch__ {
    pub(super) static CHOSEN: ::core::sync::atomic::AtomicUsize =
        ::core::sync::atomic::AtomicUsize::new(0);
    #[inline]
    pub(super) fn chosen() -> usize {
      let chosen = CHOSEN.load(::core::sync::atomic::Ordering::Relaxed);
      if chosen != 0 { chosen } else { choose() }
    }
    #[cold]
    #[inline(never)]
    pub(super) fn choose() -> usize {
      let chosen = if supports_1() { 1 } else {
        ::core::panic!("{}", "no copy of the module runs on this CPU, which lacks a feature of every feature set: module `m`, feature sets \"sse2\"")
      };
      CHOSEN.store(chosen, ::core::sync::atomic::Ordering::Relaxed);
      chosen
    }
    #[cfg(all(any(target_arch = "x86", target_arch = "x86_64")))]
    fn supports_1() -> bool {
      ::core::cfg!(target_feature = "sse2") || ::std::is_x86_feature_detected!("sse2")
    }
    #[cfg(all(target_arch = "aarch64"))]
    fn supports_1() -> bool { ::core::cfg!(target_feature = "sse2") }
    #[cfg(all(not(any(target_arch = "x86", target_arch = "x86_64", target_arch = "aarch64"))))]
    fn supports_1() -> bool { ::core::cfg!(all(target_feature = "sse2")) }
  }
})"));
  EXPECT_EQ(e.errors(), "");
}

TEST(RuntimeDispatch, AGenericFunctionMatchesTheCachedIndexBestCopyFirst) {
  const std::string d = dispatcher(
      "\"sse2\", \"avx2,fma\", conditional(\"avx512f\", feature = \"x\")", "dispatch",
      "pub mod m { pub fn sum<T: Copy, const N: usize>(v: &[T; N], _: u8) -> T where T: Default "
      "{ v[0] } }");
  EXPECT_TRUE(holds(d,
                    "pub fn sum<T: Copy, const N: usize>(v: &[T; N], __arg_1__: u8) -> T "
                    "where T: Default"))
      << d;
  EXPECT_TRUE(
      holds(d,
            "match __dispatch__::CHOSEN.load(::core::sync::atomic::Ordering::Relaxed) {"
            " #[cfg(all(feature = \"x\"))] 3 => super::m_avx512f::sum:: <T, N>(v, __arg_1__),"
            " 2 => super::m_avx2_fma::sum:: <T, N>(v, __arg_1__),"
            " 1 => super::m_sse2::sum:: <T, N>(v, __arg_1__),"
            " _ => { __dispatch__::choose(); self::sum:: <T, N>(v, __arg_1__) } }"))
      << d;
  EXPECT_FALSE(holds(d, "__DISPATCH_POINTER__")) << d;
  // The best copy with its features on at compile time is a direct call; the others count as
  // used there. A later copy that may exist rules out a direct call of an earlier one.
  EXPECT_TRUE(holds(d,
                    "#[cfg(all(all(target_feature = \"avx2\", target_feature = \"fma\"), "
                    "not(any(all(feature = \"x\")))))] { let _ = super::m_sse2::sum:: <T, N> ; "
                    "#[cfg(all(feature = \"x\"))] let _ = super::m_avx512f::sum:: <T, N> ; "
                    "return super::m_avx2_fma::sum:: <T, N>(v, __arg_1__); }"))
      << d;
  EXPECT_FALSE(holds(d, "return super::m_sse2::sum")) << d;
  EXPECT_TRUE(holds(d,
                    "#[cfg(all(all(feature = \"x\"), any(target_arch = \"x86\", target_arch = "
                    "\"x86_64\")))] fn supports_3() -> bool"))
      << d;
  EXPECT_TRUE(holds(d, "#[cfg(not(all(feature = \"x\")))] fn supports_3() -> bool { false }")) << d;
  EXPECT_TRUE(holds(d,
                    "let chosen = if supports_3() { 3 } else if supports_2() { 2 } else if "
                    "supports_1() { 1 } else"))
      << d;
}

TEST(RuntimeDispatch, EachHelperExistsWhereAFunctionUsesIt) {
  const std::string generic_only =
      dispatcher("\"sse2\"", "dispatch", "pub mod m { pub fn f<T>(x: T) -> T { x } }");
  EXPECT_TRUE(holds(generic_only, "fn choose() -> usize")) << generic_only;
  EXPECT_FALSE(holds(generic_only, "fn chosen() -> usize")) << generic_only;
  EXPECT_FALSE(holds(generic_only, "allow")) << generic_only;
  const std::string configured = dispatcher(
      "\"sse2\"", "dispatch",
      "pub mod m { #[cfg(a)] pub fn f() {} #[cfg(b)] #[cfg(c)] pub fn g<T>(x: T) -> T { x } }");
  EXPECT_TRUE(holds(configured,
                    "#[cfg(all(not(any(all(all(target_feature = \"sse2\"), not(any())))), "
                    "any(all(all(a)), all(all(b), all(c)))))] mod __dispatch__"))
      << configured;
  EXPECT_TRUE(holds(configured, "#[cfg(any(all(all(a))))] #[inline] pub(super) fn chosen()"))
      << configured;
}

TEST(RuntimeDispatch, TheDispatchersNamesAreNoneThatAParameterBinds) {
  const std::string d = dispatcher("\"sse2\"", "dispatch",
                                   "pub mod m { pub fn f(__dispatch_copy__: u8, "
                                   "__DISPATCH_POINTER__: u8, __dispatch_copy__1: u8) {} }");
  EXPECT_TRUE(holds(d, "static __DISPATCH_POINTER__1: ::core::sync::atomic::AtomicPtr<()>")) << d;
  EXPECT_TRUE(holds(d, "let __dispatch_copy__2: fn(u8, u8, u8) = unsafe")) << d;
  EXPECT_TRUE(holds(d,
                    "__dispatch_copy__2(__dispatch_copy__, __DISPATCH_POINTER__, "
                    "__dispatch_copy__1)"))
      << d;
}

TEST(RuntimeDispatch, ImplTraitParametersMakeAGenericFunctionWithoutATurbofish) {
  const std::string d = dispatcher("\"sse2\", \"avx2\"", "dispatch",
                                   "mod m { pub fn total(v: impl IntoIterator<Item = u8>) {} }");
  EXPECT_TRUE(holds(d, "2 => super::m_avx2::total(v), 1 => super::m_sse2::total(v),")) << d;
  // Its other copies cannot be named as function items: a call that never runs uses them.
  EXPECT_TRUE(holds(d,
                    "{ if false { return super::m_sse2::total(v); } "
                    "return super::m_avx2::total(v); }"))
      << d;
}

TEST(RuntimeDispatch, EachFeatureIsDetectedWhereStdCanDetectIt) {
  struct Case {
    std::string_view sets;
    std::string_view expect;
  };
  const Case cases[] = {
      {.sets = "\"avx2,fma\"",
       .expect =
           "#[cfg(all(any(target_arch = \"x86\", target_arch = \"x86_64\")))] fn supports_1() "
           "-> bool { (::core::cfg!(target_feature = \"avx2\") || "
           "::std::is_x86_feature_detected!(\"avx2\")) && (::core::cfg!(target_feature = "
           "\"fma\") || ::std::is_x86_feature_detected!(\"fma\")) } "
           "#[cfg(all(target_arch = \"aarch64\"))] fn supports_1() -> bool { "
           "::core::cfg!(target_feature = \"avx2\") && ::core::cfg!(target_feature = "
           "\"fma\") }"},
      // `xop` has no stable detection: compile time alone.
      {.sets = "\"sse4.1,xop\"",
       .expect = "fn supports_1() -> bool { (::core::cfg!(target_feature = \"sse4.1\") || "
                 "::std::is_x86_feature_detected!(\"sse4.1\")) && ::core::cfg!(target_feature = "
                 "\"xop\") }"},
      {.sets = "\"neon\"",
       .expect = "#[cfg(all(target_arch = \"aarch64\"))] fn supports_1() -> bool { "
                 "::core::cfg!(target_feature = \"neon\") || "
                 "::std::arch::is_aarch64_feature_detected!(\"neon\") }"},
      {.sets = "\"neon\"",
       .expect = "#[cfg(all(not(any(target_arch = \"x86\", target_arch = \"x86_64\", target_arch = "
                 "\"aarch64\"))))] fn supports_1() -> bool { ::core::cfg!(all(target_feature = "
                 "\"neon\")) }"},
      // A set without a feature qualifies everywhere.
      {.sets = "\"\"", .expect = "fn supports_1() -> bool { true }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sets);
    const std::string d = dispatcher(c.sets, "dispatch", "mod m { pub fn f() {} }");
    EXPECT_TRUE(holds(d, c.expect)) << d;
  }
}

TEST(RuntimeDispatch, NoStdChoosesAtCompileTimeAlone) {
  const std::string d = dispatcher("\"sse2\", conditional(\"avx2\", x)", "dispatch(no_std)",
                                   "pub mod m { pub fn f() {} }");
  EXPECT_EQ(d, normalize(R"(pub mod m { #[inline] pub fn f() {
      #[cfg(all(all(target_feature = "sse2"), not(any(all(all(x), target_feature = "avx2")))))]
      { #[cfg(all(x))] let _ = super::m_avx2::f; return super::m_sse2::f(); }
      #[cfg(all(all(all(x), target_feature = "avx2"), not(any())))]
      { let _ = super::m_sse2::f; return super::m_avx2::f(); }
      #[cfg(not(any(
          all(all(target_feature = "sse2"), not(any(all(all(x), target_feature = "avx2")))),
          all(all(all(x), target_feature = "avx2"), not(any())))))]
      { let _ = super::m_sse2::f; #[cfg(all(x))] let _ = super::m_avx2::f;
        ::core::panic!("{}", "no copy of the module is enabled at compile time, as `dispatch(no_std)` requires: module `m`, feature sets \"sse2\", \"avx2\"") }
  } })"));
}

TEST(RuntimeDispatch, AFunctionNamedLikeTheOptionIsNamedRaw) {
  const std::string d = dispatcher("\"sse2\"", "dispatch(r#no_std)",
                                   "mod m { pub fn no_std() {} pub fn other() {} }");
  EXPECT_TRUE(holds(d, "pub fn no_std()")) << d;
  EXPECT_FALSE(holds(d, "fn other")) << d;
  EXPECT_TRUE(holds(d, "__DISPATCH_POINTER__")) << d;  // selected at run time
}

TEST(RuntimeDispatch, OnlyExportedFreeFunctionsAreForwarded) {
  const std::string d =
      dispatcher("\"sse2\"", "dispatch",
                 "pub mod m { fn private() {} pub(self) fn own() {} pub(crate) fn krate() {} "
                 "pub(in crate::a) fn path() {} pub fn r#raw() {} pub struct S; "
                 "impl S { pub fn method(&self) {} } pub mod inner { pub fn nested() {} } "
                 "#[test] pub fn test() {} }");
  for (std::string_view forwarded : {"fn krate", "fn path", "fn r#raw"}) {
    EXPECT_TRUE(holds(d, forwarded)) << forwarded << " in " << d;
  }
  for (std::string_view left :
       {"fn private", "fn own", "fn method", "fn nested", "struct S", "fn test"}) {
    EXPECT_FALSE(holds(d, left)) << left << " in " << d;
  }
}

TEST(RuntimeDispatch, TheDispatcherCarriesDocsCfgAndTheModulesUses) {
  const std::string d = dispatcher(
      "\"sse2\", \"avx2\"", "dispatch",
      "/// Kernels.\n#[cfg(unix)] #[allow(x)] #[rustfmt::skip] pub mod m { //! Inner.\n"
      "use super::Lanes; use self::inner::X; #[for_target_feature(\"avx2\")] use "
      "std::arch::x86_64::*;\n"
      "/// Sums.\n#[cfg(y)] #[for_target_feature(\"sse2\")] #[inline] pub fn f(l: Lanes) "
      "{}\n"
      "/// Sums.\n#[for_target_feature(\"avx2\")] pub fn f(l: Lanes) {} }");
  EXPECT_EQ(d.substr(0, d.find('{')),
            normalize("#[doc = \" Kernels.\"] #[cfg(unix)] #[allow(x)] pub mod m") + " ");
  EXPECT_TRUE(holds(d,
                    "# ![doc = \" Inner.\"] use super::Lanes; "
                    "#[doc = \" Sums.\"] #[cfg(y)] #[inline] pub fn f(l: Lanes)"))
      << d;
  EXPECT_FALSE(holds(d, "use self::inner::X")) << d;
  EXPECT_FALSE(holds(d, "use std::arch")) << d;
  EXPECT_FALSE(holds(d, "rustfmt")) << d;
}

// The forwarding function is the user's public function: it carries what its callers see and
// its lint levels, `expect` as `allow` (its lints fire in the copies), and what shapes the copies'
// code alone stays with them.
TEST(RuntimeDispatch, TheForwardingFunctionCarriesWhatItsCallersSee) {
  struct Case {
    const char* attrs;
    const char* carried;  // the attributes before the dispatcher's `#[inline] pub fn f`
    bool by_number;       // calls through the cached copy number, not a cached pointer
  };
  const Case cases[] = {
      {"#[must_use] #[doc(hidden)] #[doc(alias = \"g\")]",
       "#[must_use] #[doc(hidden)] #[doc(alias = \"g\")]", false},
      {"#[must_use = \"why\"] #[warn(unused)] #[forbid(unsafe_code)]",
       "#[must_use = \"why\"] #[warn(unused)] #[forbid(unsafe_code)]", false},
      {"#[deprecated(note = \"old\")]", "#[deprecated(note = \"old\")] #[allow(deprecated)]",
       false},
      {"#[deprecated] #[deny(deprecated)]",
       "#[deprecated] #[deny(deprecated)] #[allow(deprecated)]", false},
      {"#[expect(clippy::too_many_arguments)]", "#[allow(clippy::too_many_arguments)]", false},
      {"#[track_caller]", "#[track_caller]", true},
      {"#[cold] #[inline(never)] #[no_mangle] #[rustfmt::skip]", "", false},
      {"#[cfg_attr(a, must_use, cold, expect(unused), track_caller)]",
       "#[cfg_attr(a, must_use, allow(unused), track_caller)]", true},
      {"#[cfg_attr(a, cfg_attr(b, deprecated), inline(never))]",
       "#[cfg_attr(a, cfg_attr(b, deprecated))] #[allow(deprecated)]", false},
      {"#[cfg_attr(a, cold)] #[cfg_attr(b, inline(never))]", "", false},
      {"#[allow(deprecated)]", "#[allow(deprecated)]", false},
  };
  for (const Case& c : cases) {
    const std::string d =
        dispatcher("\"sse2\"", "dispatch",
                   std::string("pub mod m { ") + c.attrs + " pub fn f(x: u8) -> u8 { x } }");
    const size_t open = d.find('{');
    EXPECT_EQ(d.substr(open + 1, d.find("(x") - open - 1),
              normalize(std::string(c.carried) + " #[inline] pub fn f") + " ")
        << c.attrs;
    EXPECT_EQ(holds(d, "__DISPATCH_POINTER__"), !c.by_number) << c.attrs << "\n" << d;
    EXPECT_EQ(holds(d, "match __dispatch__::CHOSEN.load"), c.by_number) << c.attrs << "\n" << d;
  }
}

TEST(RuntimeDispatch, TheDispatcherRepeatsTheImportsThatItsSignaturesNeed) {
  struct Case {
    std::string_view uses;
    std::string_view signature;
    std::string_view expect;  // the dispatcher's imports, in order
  };
  const Case cases[] = {
      {.uses = "use a::{B, C as D, e::{self, F}}, g::H;",
       .signature = "pub fn f(b: B, d: D, x: e::X) -> F",
       .expect = "use a::B; use a::C as D; use a::e::{self}; use a::e::F; #[cfg(doc)] use g::H;"},
      // Only the names that start a path: not a later segment, an associated type, a lifetime,
      // nor a generic parameter of the function. The others exist for the docs' links alone.
      {.uses = "use a::{B, C, T, Item}; use b::X;",
       .signature = "pub fn f<'B, T: Iterator<Item = u8>>(x: C::B<'B>, y: T)",
       .expect = "#[cfg(doc)] use a::B; use a::C; #[cfg(doc)] use a::T; #[cfg(doc)] use a::Item; "
                 "#[cfg(doc)] use b::X;"},
      {.uses = "use ::a::{self as b, c::*}; use d::E as _; #[cfg(x)] use f::G;",
       .signature = "pub fn f(x: b::B) -> G",
       .expect = "use ::a::{self as b}; #[cfg(doc)] use ::a::c::* ; #[cfg(x)] use f::G;"},
      // A name that nothing explains may come from a glob: every glob is repeated.
      {.uses = "use a::*; use b::{c::*, D};",
       .signature = "pub fn f(x: D, y: Vec<u8>) -> Option<[u8; N]>",
       .expect = "#[allow(unused_imports)] use a::* ; #[allow(unused_imports)] use b::c::* ; "
                 "use b::D;"},
      {.uses = "use a::*; use b::D;",
       .signature = "pub fn f(x: D, y: &dyn Fn(u8) -> bool, z: ::core::X) -> Self",
       .expect = "#[cfg(doc)] use a::* ; use b::D;"},
      {.uses = "pub use a::B; pub(crate) use a::C;",
       .signature = "pub fn f()",
       .expect = "pub use a::B; pub(crate) use a::C;"},
  };
  auto check = [](const Case& c) {
    SCOPED_TRACE(c.uses);
    const std::string d = dispatcher(
        "\"sse2\"", "dispatch(f)",
        std::string("mod m { ") + std::string(c.uses) + " " + std::string(c.signature) + " {} }");
    const size_t begin = d.find('{') + 1;
    EXPECT_EQ(d.substr(begin, d.find("# [inline]") - begin), normalize(c.expect) + " ") << d;
  };
  for (const Case& c : cases) check(c);
  // Groups nested too deeply are not taken apart, since each leaf repeats every prefix.
  std::string deep = "use ";
  for (int i = 0; i < 20; ++i) deep += "a::{";
  deep += "B";
  for (int i = 0; i < 20; ++i) deep += "}";
  deep += ";";
  const std::string deep_expect = "#[allow(unused_imports)] " + deep;
  check({.uses = deep, .signature = "pub fn f(b: B)", .expect = deep_expect});
}

TEST(RuntimeDispatch, TheItemsOfTheModuleAreImportedForRustdocAlone) {
  const std::string d = dispatcher(
      "\"sse2\", \"avx2\"", "dispatch(f)",
      "pub mod m { #[for_target_feature(\"avx2\")] pub const A: u8 = 1; "
      "#[for_target_feature(\"sse2\")] pub const A: u8 = 2; #[cfg(unix)] pub struct S; "
      "struct Private; pub(crate) mod inner {} macro_rules! mac { () => {} } pub fn f() {} "
      "pub fn g() {} #[test] pub fn t() {} }");
  EXPECT_TRUE(holds(d,
                    "#[cfg(doc)] use super::m_avx2::A; "
                    "#[cfg(doc)] #[cfg(unix)] use super::m_sse2::S; "
                    "#[cfg(doc)] use super::m_sse2::inner; #[cfg(doc)] use super::m_sse2::g; "
                    "#[inline] pub fn f()"))
      << d;
}

TEST(RuntimeDispatch, TheGeneratedPathsResolveAtTheCallSite) {
  Expansion e = expand(Entry::Specialize, "\"sse2\", dispatch", "mod m {\npub fn f() {} }");
  const std::string a = e.annotated();
  // The function's own tokens keep their spans; `::core` paths resolve at the call site, placed
  // at the function's name.
  EXPECT_NE(a.find("pub@2:1 fn@2:5 f@2:8"), std::string::npos) << a;
  EXPECT_NE(a.find(":@cs@2:8 :@cs@2:8 core@cs@2:8"), std::string::npos) << a;
}

TEST(RuntimeDispatch, AFunctionThatCannotBeForwardedIsAnErrorAtItsName) {
  struct Case {
    std::string_view dispatch;
    std::string_view item;
    std::string expect;
  };
  auto refused = [](Str reason, std::string_view at, bool bare = true) {
    return in_quotes(concat({msg::kCannotForward, reason, bare ? msg::kForwardNameThem : ""})) +
           " @ " + std::string(at);
  };
  const std::string item_named =
      in_quotes(concat({msg::kCannotForward, msg::kForwardNamesItem, "Lanes",
                        msg::kForwardNamesItemEnd, msg::kForwardNameThem})) +
      " @ 1:34";
  const std::string variadic(sv(syntax::quote_string(msg::kUnsupportedVariadic)));
  const Case cases[] = {
      {.dispatch = "dispatch",
       .item = "mod m { pub unsafe fn f() {} pub fn g() {} }",
       .expect = refused(msg::kForwardUnsafe, "1:23")},
      {.dispatch = "dispatch(f)",
       .item = "mod m { pub unsafe fn f() {} pub fn g() {} }",
       .expect = refused(msg::kForwardUnsafe, "1:23", false)},
      {.dispatch = "dispatch(g)",
       .item = "mod m { pub unsafe fn f() {} pub fn g() {} }",
       .expect = ""},
      {.dispatch = "dispatch",
       .item = "mod m { pub const fn f() {} }",
       .expect = refused(msg::kForwardConst, "1:22")},
      {.dispatch = "dispatch",
       .item = "mod m { #[for_target_feature(\"avx2\")] pub fn f() {} }",
       .expect = refused(msg::kForwardMarkers, "1:46")},
      {.dispatch = "dispatch",
       .item = "mod m { #[for_target_feature(\"sse2\")] pub fn f(_: u8) {} "
               "#[for_target_feature(\"avx2\")] pub fn f(_: u16) {} }",
       .expect = refused(msg::kForwardSignatures, "1:95")},
      {.dispatch = "dispatch",
       .item = "mod m { pub struct Lanes; pub fn f(l: &Lanes) {} }",
       .expect = item_named},
      {.dispatch = "dispatch",
       .item = "mod m { pub fn f() -> impl Sized {} }",
       .expect = refused(msg::kForwardImplTrait, "1:16")},
      {.dispatch = "dispatch(f, missing)",
       .item = "mod m { pub fn f() {} fn missing() {} }",
       .expect = in_quotes(msg::kDispatchNotExported) + " @ a1:29"},
      // The copies rewrite these; the dispatcher cannot forward them.
      {.dispatch = "dispatch",
       .item = "mod m { pub async fn f() {} }",
       .expect = refused(msg::kForwardAsync, "1:22")},
      {.dispatch = "dispatch",
       .item = "mod m { pub extern \"C\" fn f() {} }",
       .expect = refused(msg::kForwardAbi, "1:27")},
      {.dispatch = "dispatch(f)",
       .item = "mod m { pub fn f(#[cfg(a)] x: u8) {} }",
       .expect = refused(msg::kForwardParamAttribute, "1:16", false)},
      // The rewrite refuses these in every copy; the dispatcher adds nothing.
      {.dispatch = "dispatch",
       .item = "mod m { pub fn f(x: u8, ...) {} }",
       .expect = variadic + " @ 1:25 | " + variadic + " @ 1:25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dispatch) + " on " + std::string(c.item));
    Expansion e =
        expand(Entry::Specialize, "\"sse2\", \"avx2\", " + std::string(c.dispatch), c.item);
    EXPECT_EQ(e.errors(), c.expect);
  }
}

TEST(RuntimeDispatch, FunctionsInEveryCopyUnderMarkersAreForwardedOnce) {
  const std::string d = dispatcher(
      "\"sse2\", \"avx2,fma\"", "dispatch",
      "mod m { #[for_target_feature(\"sse2\")] pub fn f(a: &[f32]) -> f32 { 1.0 } "
      "#[for_target_feature(\"avx2\")] #[for_target_feature(\"fma\")] pub fn f(b: &[f32]) -> f32 "
      "{ 2.0 } }");
  EXPECT_EQ(d.find("pub fn f"), d.rfind("pub fn f")) << d;
  // The first definition's parameter names.
  EXPECT_TRUE(holds(d, "pub fn f(a: &[f32]) -> f32")) << d;
  EXPECT_TRUE(holds(d,
                    "match __dispatch__::chosen() { 2 => super::m_avx2_fma::f, 1 => "
                    "super::m_sse2::f, _ => ::core::unreachable!(), }"))
      << d;
}

}  // namespace
}  // namespace utf::test
