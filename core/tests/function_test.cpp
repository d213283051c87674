// Function rewriting: the free-function, method and unsafe shapes, the rejections and their order,
// attribute classification, parameter lists and the spans of generated tokens.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "messages.h"
#include "support.h"
#include "syntax/literal.h"

namespace utf::test {
namespace {

// The quotes belong to the value: this is the source text of the attribute's argument, a string
// literal.
constexpr std::string_view kAvx2 = "\"avx2\"";

// Returns the text alone and does not look at errors, so it suits cases where the expected text
// already settles the outcome. Cases that expect a rejection call `expand` and compare `errors()`.
std::string rewrite(std::string_view item, std::string_view features = kAvx2) {
  return expand(Entry::TargetFeature, features, item).text();
}

// Where every identifier or literal token with text `text` points, in output order.
std::string spans_of(const Expansion& e, std::string_view text) {
  // Positions are joined with single spaces, for example "1:5 cs". A plain line:column lies in the
  // item, the prefix `a` marks the attribute's argument, and "cs" is the call site. The number of
  // entries also checks how often the token occurs.
  std::string result;
  for (const syntax::Token& t : e.out.tokens) {
    // Looks at these two kinds alone, so delimiters and punctuation need other checks. A literal's
    // text includes its quotes.
    bool leaf = t.kind == syntax::TokenKind::Ident || t.kind == syntax::TokenKind::Literal;
    if (!leaf || t.text != str(text)) continue;
    if (!result.empty()) result += ' ';
    result += e.where(t.span);
  }
  return result;
}

// Where the parameter group and the body group after the wrapper's name `name` point: opening
// and closing delimiter of each.
std::string wrapper_groups(const Expansion& e, std::string_view name) {
  const syntax::TokenBuffer& b = e.out;
  // Stops at the first identifier with this name. In the outputs tested here that is the
  // wrapper's, because the inner function has the prefix `_impl_`.
  uint32_t i = 0;
  while (i < b.size() && !b.is_ident(i, str(name))) ++i;
  while (i < b.size() && !b.is_open(i, syntax::Delim::Paren)) ++i;
  if (i >= b.size()) return "no parameters";
  // Starts behind the parameter group, so a brace inside the parameters is not taken for the body.
  // A return type or a `where` clause in between is stepped over.
  uint32_t body = b.next(i);
  while (body < b.size() && !b.is_open(body, syntax::Delim::Brace)) body = b.next(body);
  if (body >= b.size()) return "no body";
  // Gives "(open close) {open close}", for example "(1:16 1:36) {1:38 1:39}". The closing
  // positions are read through the partner links of the output, so these must be valid here.
  return "(" + e.where(b[i].span) + " " + e.where(b[b[i].partner].span) + ") {" +
         e.where(b[body].span) + " " + e.where(b[b[body].partner].span) + "}";
}

// A message as the compile-error output writes it: a string literal, quotes escaped.
std::string in_quotes(Str message) { return std::string(sv(syntax::quote_string(message))); }

// `all(target_feature = "a", ...)` for the named features.
std::string all_enabled(const std::vector<std::string_view>& names) {
  std::string text = "all(";
  for (size_t i = 0; i < names.size(); ++i) {
    // A comma goes before each name but the first: {"avx2", "fma"} gives `all(target_feature =
    // "avx2", target_feature = "fma")`.
    text += i > 0 ? ", " : "";
    text += "target_feature = \"" + std::string(names[i]) + "\"";
  }
  return text + ")";
}

// The `cfg` attribute of a test whose feature set names `names`.
std::string test_guard(const std::vector<std::string_view>& names) {
  // Keeps the test where the build enables all the features, or where the architecture is one of
  // the three for which the skip block can ask the CPU. Elsewhere the test is left out of the
  // build.
  return "#[cfg(any(" + all_enabled(names) +
         ", target_arch = \"x86\", target_arch = \"x86_64\", target_arch = \"aarch64\"))]";
}

// The `lacking` function of a test skip on aarch64 or elsewhere: the features the CPU lacks, each
// detected at run time, or on aarch64 at compile time where the detection macro cannot check it.
std::string lacking(const std::vector<std::string_view>& names, bool aarch64) {
  std::string text =
      aarch64 ? "#[cfg(target_arch = \"aarch64\")] " : "#[cfg(not(target_arch = \"aarch64\"))] ";
  text += "fn lacking() -> [& 'static str; " + std::to_string(names.size()) + "] { [";
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string feature(names[i]);
    const bool compile_time = aarch64 && (feature == "lor" || feature == "ras");
    text += i > 0 ? ", if " : "if ";
    if (compile_time) {
      text += "::core::cfg!(target_feature = \"" + feature + "\")";
    } else {
      text += std::string("std::arch::") +
              (aarch64 ? "is_aarch64_feature_detected" : "is_x86_feature_detected") + "!(\"" +
              feature + "\")";
    }
    text += " { \"\" } else { \" " + feature + "\" }";
  }
  return text + "] } ";
}

// The statement that skips the test `name` (which declares no return type) on a CPU without them.
std::string test_skip(const std::vector<std::string_view>& names, std::string_view name = "f") {
  return "#[cfg(not(" + all_enabled(names) + "))] { extern crate std; " + lacking(names, true) +
         lacking(names, false) + "if lacking() != [\"\"; " + std::to_string(names.size()) +
         "] { let _ = std::io::Write::write_all(&mut std::io::stderr(), "
         "std::format!(\"test {}::{} skipped: this CPU lacks{}\\n\", ::core::module_path!(), \"" +
         std::string(name) + "\", lacking().concat()).as_bytes()); return; } }";
}
const std::string kReceiver = in_quotes(msg::kUnsupportedReceiver);
const std::string kConstMethod = in_quotes(msg::kUnsupportedConstMethod);
const std::string kVariadic = in_quotes(msg::kUnsupportedVariadic);
const std::string kPattern = in_quotes(msg::kUnsupportedPattern);
// The refusal of an attribute, shown as `shown`, with what to do instead.
std::string refused_attribute(std::string_view shown, Str instead = msg::kAttributeOnCaller) {
  return in_quotes(
      concat({msg::kUnsupportedAttribute, str(shown), msg::kAttributeInstead, instead}));
}
const std::string kTestInCfgAttr = refused_attribute("#[test]", msg::kAttributeTestInCfgAttr);

struct ShapeCase {
  // The item as the user writes it; the attribute's argument is `kAvx2` for all these cases.
  std::string_view item;
  std::string_view expect;
};

// Takes a pointer range, so one function serves tables of any length.
void check_shapes(const ShapeCase* begin, const ShapeCase* end) {
  for (const ShapeCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->item);
    Expansion e = expand(Entry::TargetFeature, kAvx2, c->item);
    // Checked apart from the text, so an unexpected rejection shows its message and position
    // instead of a long difference between two texts.
    EXPECT_EQ(e.errors(), "");
    // The expected text goes through `normalize`, so the line breaks and indentation of the raw
    // strings do not count.
    EXPECT_EQ(e.text(), normalize(c->expect));
  }
}

TEST(Function, FreeAndMethodShapesTokenForToken) {
  const ShapeCase cases[] = {
      {.item = R"(#[inline] pub fn total<T: Copy>(a: &[T], mut acc: u32, _: u8) -> u32
                  where T: Into<u32> { acc + a.len() as u32 })",
       .expect = R"(#[inline(always)] pub fn total<T: Copy>(a: &[T], acc: u32, __arg_2__: u8) -> u32
                    where T: Into<u32> {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] #[inline]
                      unsafe fn _impl_total<T: Copy>(a: &[T], mut acc: u32, _: u8) -> u32
                      where T: Into<u32> { acc + a.len() as u32 }
                      unsafe { _impl_total:: <T>(a, acc, __arg_2__) }
                    })"},
      {.item = "impl<T: Copy> Point<T> { pub fn get(&self, i: usize) -> T { self.v[i] } }",
       .expect = R"(impl<T: Copy> Point<T> {
                      #[inline(always)] pub fn get(&self, i: usize) -> T {
                        trait __ImplGet__<T: Copy> { unsafe fn _impl_get(&self, i: usize) -> T; }
                        impl<T: Copy> __ImplGet__<T> for Point<T> {
                          #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                          unsafe fn _impl_get(&self, i: usize) -> T { self.v[i] }
                        }
                        unsafe { <Self as __ImplGet__<T> > ::_impl_get(self, i) }
                      }
                    })"},
      // The turbofish names type and const parameters only; the trait arguments keep lifetimes.
      {.item = "fn total<'a, T: Copy, const N: usize>(x: &'a [T; N]) {}",
       .expect = R"(#[inline(always)] fn total<'a, T: Copy, const N: usize>(x: &'a [T; N]) {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      unsafe fn _impl_total<'a, T: Copy, const N: usize>(x: &'a [T; N]) {}
                      unsafe { _impl_total:: <T, N>(x) }
                    })"},
      {.item = "fn total<'a, 'b: 'a>(x: &'a u8, y: &'b u8) {}",
       .expect = R"(#[inline(always)] fn total<'a, 'b: 'a>(x: &'a u8, y: &'b u8) {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      unsafe fn _impl_total<'a, 'b: 'a>(x: &'a u8, y: &'b u8) {}
                      unsafe { _impl_total(x, y) }
                    })"},
      {.item = "impl<'a, T> S<'a, T> where T: Copy { fn get<'b, U>(&'b self) -> U where U: Default "
               "{ U::default() } }",
       .expect = R"(impl<'a, T> S<'a, T> where T: Copy {
                      #[inline(always)] fn get<'b, U>(&'b self) -> U where U: Default {
                        trait __ImplGet__<'a, T> where T: Copy {
                          unsafe fn _impl_get<'b, U>(&'b self) -> U where U: Default;
                        }
                        impl<'a, T> __ImplGet__<'a, T> for S<'a, T> where T: Copy {
                          #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                          unsafe fn _impl_get<'b, U>(&'b self) -> U where U: Default { U::default() }
                        }
                        unsafe { <Self as __ImplGet__<'a, T> > ::_impl_get:: <U>(self) }
                      }
                    })"},
      // No parameters, no return type, defaults dropped from the declarations, visibility on the
      // wrapper only, an empty `where` left out.
      {.item = "pub(super) fn total<T = u8, const N: usize = 4>() where {}",
       .expect = R"(#[inline(always)] pub(super) fn total<T, const N: usize>() {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_total<T, const N: usize>() {}
                      unsafe { _impl_total:: <T, N>() }
                    })"},
      {.item = "impl S { fn new() -> Self { S } }", .expect = R"(impl S {
                      #[inline(always)] fn new() -> Self {
                        trait __ImplNew__ { unsafe fn _impl_new() -> S; }
                        impl __ImplNew__ for S { #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_new() -> Self { S } }
                        unsafe { <Self as __ImplNew__> ::_impl_new() }
                      }
                    })"},
  };
  check_shapes(std::begin(cases), std::end(cases));
}

// A function that is already unsafe gets no wrapper and no inner function. The attribute goes in
// front of its other attributes, and the signature and body stay as they are apart from
// `inline(always)`.
TEST(Function, UnsafeFunctionsOnlyGainTheTargetFeature) {
  // None of the checks applies: qualifiers, variadics, attributes, patterns and receivers pass.
  const std::string_view items[] = {
      "unsafe fn f() {}",
      "#[must_use] pub const unsafe fn f((a, b): (u8, u8)) -> u8 { a }",
      "unsafe extern \"C\" fn f(x: u8, ...) {}",
      "async unsafe fn f(&self) {}",
      "/// d\n#[inline(never)] unsafe fn f(self: Box<Self>) { #![cold] }",
  };
  for (std::string_view item : items) {
    SCOPED_TRACE(item);
    // The expected text is the item itself behind one new attribute, so a change anywhere else in
    // the item fails the case.
    EXPECT_EQ(rewrite(item),
              normalize("#[target_feature(enable = \"avx2\")] " + std::string(item)));
  }
  // In an impl block each function is treated by itself: the unsafe method gains the attribute,
  // and `g`, which has no body, is passed through.
  EXPECT_EQ(
      rewrite("impl S { unsafe fn f(mut self) {} fn g(); }"),
      normalize(
          "impl S { #[target_feature(enable = \"avx2\")] unsafe fn f(mut self) {} fn g(); }"));
  // The compiler refuses `#[inline(always)]` next to `#[target_feature]`: it becomes `#[inline]`.
  EXPECT_EQ(rewrite("/// d\n#[inline(always)] #[cold] unsafe fn f() {}"),
            normalize("#[target_feature(enable = \"avx2\")] #[doc = \" d\"] #[inline] #[cold] "
                      "unsafe fn f() {}"));
}

// The search goes into nested `cfg_attr` lists but into no other attribute. It skips the first
// argument, the condition, and matches the exact form `inline(always)`. So `cfg_attr(a,
// cfg_attr(b, inline(always)))` changes, while `cfg_attr(x, y(inline(always)))` stays.
TEST(Function, UnsafeFunctionsSoftenInlineAlwaysThatCfgAttrAdds) {
  // When the condition holds, `cfg_attr` adds `inline(always)` beside `target_feature`, which the
  // compiler refuses: it adds `inline` instead. Conditions and other attributes stay as written.
  const struct {
    std::string_view attrs, expect;
  } cases[] = {
      {"#[cfg_attr(all(), inline(always))]", "#[cfg_attr(all(), inline)]"},
      {"#[cfg_attr(feature = \"x\", cold, inline(always), must_use)]",
       "#[cfg_attr(feature = \"x\", cold, inline, must_use)]"},
      {"#[cfg_attr(unix, cfg_attr(all(), inline(always)), cold)] #[inline(always)]",
       "#[cfg_attr(unix, cfg_attr(all(), inline), cold)] #[inline]"},
      {"#[cfg_attr(a, cfg_attr(b, cfg_attr(c, inline(always), inline(always))))]",
       "#[cfg_attr(a, cfg_attr(b, cfg_attr(c, inline, inline)))]"},
      // The condition is not an attribute list.
      {"#[cfg_attr(inline(always), inline(always))]", "#[cfg_attr(inline(always), inline)]"},
      // Unchanged: other `inline` forms, other paths, `always` elsewhere.
      {"#[cfg_attr(x, inline(never), inline, inline(always, x), a::inline(always))]",
       "#[cfg_attr(x, inline(never), inline, inline(always, x), a::inline(always))]"},
      {"#[cfg_attr(x, doc = \"inline(always)\")] #[allow(inline(always))]",
       "#[cfg_attr(x, doc = \"inline(always)\")] #[allow(inline(always))]"},
      {"#[cfg_attr(x, y(inline(always)))] #[cfg_attr(x)] #[cfg_attr]",
       "#[cfg_attr(x, y(inline(always)))] #[cfg_attr(x)] #[cfg_attr]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs);
    // The receiver and the call `g(1)` surround the attributes with tokens that must come through
    // unchanged. A receiver outside an impl block is accepted here because an unsafe function gets
    // no wrapper.
    EXPECT_EQ(rewrite(std::string(c.attrs) + " pub unsafe fn f(&self) { g(1) }"),
              normalize("#[target_feature(enable = \"avx2\")] " + std::string(c.expect) +
                        " pub unsafe fn f(&self) { g(1) }"));
  }
  // Attributes at the start of the body count as the function's own and are softened too. The
  // groups in `g({ 1 })` behind them must not be mistaken for attributes.
  EXPECT_EQ(
      rewrite("unsafe fn f() { #![inline(always)] #![cfg_attr(x, inline(always))] g({ 1 }) }"),
      normalize("#[target_feature(enable = \"avx2\")] unsafe fn f() { #![inline] "
                "#![cfg_attr(x, inline)] g({ 1 }) }"));
  EXPECT_EQ(rewrite("impl S { #[cfg_attr(all(), inline(always))] pub unsafe fn f(&self) {} }"),
            normalize("impl S { #[target_feature(enable = \"avx2\")] #[cfg_attr(all(), inline)] "
                      "pub unsafe fn f(&self) {} }"));
}

struct RejectCase {
  std::string_view item;
  // Has the form `"message" @ line:column`, or is empty when the item must be accepted.
  std::string expect;  // errors at any depth
};

void check_rejections(const RejectCase* begin, const RejectCase* end) {
  for (const RejectCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->item);
    Expansion e = expand(Entry::TargetFeature, kAvx2, c->item);
    // Compares the whole error text, so a second error or an error at another position fails the
    // case as well.
    EXPECT_EQ(e.errors(), c->expect);
  }
}

TEST(Function, EachRejectionPointsAtTheOffendingPart) {
  const RejectCase cases[] = {
      {.item = "fn f(x: u8, ...) {}", .expect = kVariadic + " @ 1:13"},
      {.item = "fn f(x: u8, args: ...) {}", .expect = kVariadic + " @ 1:13"},
      // A local trait cannot declare a `const fn`.
      {.item = "impl S { pub const fn f() {} }", .expect = kConstMethod + " @ 1:14"},
      {.item = "impl S { const fn f(&self) {} }", .expect = kConstMethod + " @ 1:10"},
      // Receivers without an impl block under rewrite: at the receiver's first token.
      {.item = "fn f(&self) {}", .expect = kReceiver + " @ 1:6"},
      {.item = "fn f(&'a mut self) {}", .expect = kReceiver + " @ 1:6"},
      {.item = "fn f(self, x: u8) {}", .expect = kReceiver + " @ 1:6"},
      {.item = "fn f(mut self) {}", .expect = kReceiver + " @ 1:6"},
      {.item = "fn f(self: Box<Self>) {}", .expect = kReceiver + " @ 1:6"},
      {.item = "fn f(#[a] self) {}", .expect = kReceiver + " @ 1:11"},
      // Inside `cfg_attr`: at the attribute the rewrite cannot place.
      {.item = "#[cfg_attr(x, test)] fn f() {}", .expect = kTestInCfgAttr + " @ 1:15"},
      {.item = "#[cfg_attr(x, cold, cfg_attr(y, bogus))] fn f() {}",
       .expect = refused_attribute("#[bogus]") + " @ 1:33"},
      // A function that names `Self` without a receiver is fine.
      {.item = "fn f(x: Self) -> Self { x }", .expect = ""},
      // So are qualifiers and parameter attributes.
      {.item = "pub const fn f() {}", .expect = ""},
      {.item = "pub async fn f() {}", .expect = ""},
      {.item = "pub extern \"C\" fn f() {}", .expect = ""},
      {.item = "extern fn f() {}", .expect = ""},
      {.item = "impl S { fn f(#[a] &self) {} }", .expect = ""},
      {.item = "impl S { fn f(mut self: Self) {} }", .expect = ""},
      {.item = "fn f(x: u8, #[a] #[b] y: u8) {}", .expect = ""},
  };
  check_rejections(std::begin(cases), std::end(cases));
}

TEST(Function, OtherPatternsArePassedOnByAGeneratedName) {
  // The wrapper binds the argument by the name of a `_` at its position; the inner function
  // keeps the pattern.
  const std::string_view patterns[] = {
      "(a, b): (u32, u32)",
      "&x: &u32",
      "&&x: &&u32",
      "Point { x, y }: Point",
      "S(x): S",
      "[a, b]: [u8; 2]",
      "1: u8",
      "0..=1: u8",
      "A | B: E",
      "(x): u8",
      "m!(): u8",
      "a::B: T",
      "true: bool",
  };
  for (std::string_view p : patterns) {
    SCOPED_TRACE(p);
    const std::string param(p), type(p.substr(p.rfind(": ") + 2));
    EXPECT_EQ(rewrite("fn f(x: u8, " + param + ") {}"),
              normalize("#[inline(always)] fn f(x: u8, __arg_1__: " + type +
                        ") { #[target_feature(enable = \"avx2\")] #[deny(unsafe_op_in_unsafe_fn)] "
                        "unsafe fn _impl_f(x: u8, " +
                        param + ") {} unsafe { _impl_f(x, __arg_1__) } }"));
  }
  // The generated name carries the span of the pattern's first token tree.
  Expansion e = expand(Entry::TargetFeature, kAvx2, "fn f((a, b): (u8, u8)) {}");
  EXPECT_EQ(spans_of(e, "__arg_0__"), "1:6 1:6");
}

TEST(Function, FirstProblemWinsAndParametersComeBeforeAttributes) {
  const RejectCase cases[] = {
      {.item = "impl S { const fn f(x: u8, ...) {} }", .expect = kConstMethod + " @ 1:10"},
      {.item = "extern \"C\" fn f(x: u8, ...) {}", .expect = kVariadic + " @ 1:24"},
      {.item = "#[bogus] fn f((a, b): u8, ...) {}", .expect = kVariadic + " @ 1:27"},
      {.item = "#[bogus] fn f(&self) {}", .expect = kReceiver + " @ 1:15"},
      {.item = "fn f(&x: &u8, &self) {}", .expect = kReceiver + " @ 1:15"},
      {.item = "#[inline] #[cold] #[bogus] #[other] fn f() {}",
       .expect = refused_attribute("#[bogus]") + " @ 1:19"},
      {.item = "#[cold] fn f() { #![bogus] }",
       .expect = refused_attribute("#![bogus]") + " @ 1:18"},
      {.item = "#[doc = \"x\"] fn f() { #![allow(x)] #![bogus] }",
       .expect = refused_attribute("#![bogus]") + " @ 1:36"},
  };
  check_rejections(std::begin(cases), std::end(cases));
}

TEST(Function, AttributesAreClassifiedByFormAndPath) {
  struct Case {
    std::string_view attrs;
    std::string_view wrapper;  // what stays on the wrapper function, in order
    bool inline_marker = false;
    bool guard = false;
  };
  const Case cases[] = {
      {.attrs = "#[inline]", .wrapper = "", .inline_marker = true},
      {.attrs = "#[::inline]", .wrapper = "", .inline_marker = true},
      {.attrs = "#[inline(always)]", .wrapper = "", .inline_marker = true},
      {.attrs = "#[inline] #[inline(always)] #[inline]", .wrapper = "", .inline_marker = true},
      {.attrs = "#[test]", .wrapper = "#[test]", .guard = true},
      {.attrs = "#[test] #[inline] #[test]",
       .wrapper = "#[test] #[test]",
       .inline_marker = true,
       .guard = true},
      {.attrs = "#[rustfmt::skip] #[::rustfmt::skip]",
       .wrapper = "#[rustfmt::skip] #[::rustfmt::skip]"},
      {.attrs = "#[cfg(unix)] #[allow(dead_code)] #[deny(warnings)]",
       .wrapper = "#[cfg(unix)] #[allow(dead_code)] #[deny(warnings)]"},
      {.attrs = "/// one\n#[inline] #[doc = \"two\"] #[allow(x)]",
       .wrapper = "#[doc = \" one\"] #[doc = \"two\"] #[allow(x)]",
       .inline_marker = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    std::string expect = "#[inline(always)] ";
    if (c.guard) expect += test_guard({"avx2"});
    expect += std::string(c.wrapper) +
              " fn f() { #[target_feature(enable = \"avx2\")] #[deny(unsafe_op_in_unsafe_fn)] ";
    if (c.inline_marker) expect += "#[inline] ";
    expect += "unsafe fn _impl_f() {} ";
    if (c.guard) expect += test_skip({"avx2"});
    expect += " unsafe { _impl_f() } }";
    EXPECT_EQ(rewrite(std::string(c.attrs) + " fn f() {}"), normalize(expect));
  }

  // Each refusal names the attribute and where it can go.
  struct Rejected {
    std::string_view attr, shown;
    Str instead = msg::kAttributeOnCaller;
  };
  const Rejected rejected[] = {
      {"#[inline = \"always\"]", "#[inline = ...]", msg::kAttributeInline},
      {"#[inline(always, never)]", "#[inline(...)]", msg::kAttributeInline},
      {"#[inline(r#always)]", "#[inline(...)]", msg::kAttributeInline},
      {"#[inline(never, x)]", "#[inline(...)]", msg::kAttributeInline},
      {"#[r#inline]", "#[r#inline]"},
      {"#[core::inline]", "#[core::inline]"},
      {"#[doc]", "#[doc]"},
      {"#[must_use(x)]", "#[must_use(...)]"},
      {"#[cold(x)]", "#[cold(...)]"},
      {"#[cold = \"x\"]", "#[cold = ...]"},
      {"#[track_caller(x)]", "#[track_caller(...)]"},
      {"#[warn]", "#[warn]"},
      {"#[forbid = \"x\"]", "#[forbid = ...]"},
      {"#[expect]", "#[expect]"},
      {"#[ignore(x)]", "#[ignore(...)]"},
      {"#[no_mangle(x)]", "#[no_mangle(...)]"},
      {"#[export_name]", "#[export_name]"},
      {"#[unsafe(bogus)]", "#[unsafe(...)]"},
      {"#[unsafe]", "#[unsafe]"},
      {"#[cfg_attr]", "#[cfg_attr]", msg::kAttributeCfgAttr},
      {"#[cfg]", "#[cfg]"},
      {"#[cfg = \"x\"]", "#[cfg = ...]"},
      {"#[allow]", "#[allow]"},
      {"#[test(x)]", "#[test(...)]"},
      {"#[test = \"x\"]", "#[test = ...]"},
      {"#[rustfmt::skip(x)]", "#[rustfmt::skip(...)]"},
      {"#[rustfmt]", "#[rustfmt]"},
      {"#[skip]", "#[skip]"},
      {"#[rustfmt::skip::x]", "#[rustfmt::skip::x]"},
      {"#[r#rustfmt::skip]", "#[r#rustfmt::skip]"},
      {"#[target_feature(enable = \"x\")]", "#[target_feature(...)]", msg::kAttributeTargetFeature},
      {"#[unsafe_target_feature(\"x\")]", "#[unsafe_target_feature(...)]",
       msg::kAttributeOneFeatureSet},
      {"#[a::unsafe_target_feature_specialize(\"x\")]",
       "#[a::unsafe_target_feature_specialize(...)]", msg::kAttributeOneFeatureSet},
  };
  for (const Rejected& r : rejected) {
    SCOPED_TRACE(r.attr);
    Expansion e = expand(Entry::TargetFeature, kAvx2,
                         "#[doc = \"ok\"] " + std::string(r.attr) + " fn f() {}");
    EXPECT_EQ(e.errors(), refused_attribute(r.shown, r.instead) + " @ 1:15");
  }
  // A marker here stands where no module copy reads it, in any form.
  for (std::string_view marker : {"#[for_target_feature(\"avx2\")]", "#[for_target_feature]",
                                  "#[for_target_feature = \"x\"]"}) {
    SCOPED_TRACE(marker);
    Expansion e = expand(Entry::TargetFeature, kAvx2,
                         "#[doc = \"ok\"] " + std::string(marker) + " fn f() {}");
    EXPECT_EQ(e.errors(), in_quotes(msg::kMisplacedMarker) + " @ 1:15");
  }
}

TEST(Function, AttributesGoWhereTheCompilerGivesThemTheirMeaning) {
  struct Case {
    std::string_view attrs;
    std::string_view wrapper = {};  // after `#[inline(always)]`
    std::string_view inner = {};    // after `#[deny(unsafe_op_in_unsafe_fn)]`
  };
  const Case cases[] = {
      {.attrs = "#[must_use] #[must_use = \"x\"]", .wrapper = "#[must_use] #[must_use = \"x\"]"},
      {.attrs = "#[deprecated] #[deprecated = \"x\"] #[deprecated(note = \"y\")]",
       .wrapper = "#[deprecated] #[deprecated = \"x\"] #[deprecated(note = \"y\")]"},
      {.attrs = "#[doc(hidden)] #[doc(alias = \"a\")]",
       .wrapper = "#[doc(hidden)] #[doc(alias = \"a\")]"},
      {.attrs = "#[warn(x)] #[forbid(y)] #[expect(z)]",
       .wrapper = "#[warn(x)] #[forbid(y)] #[expect(z)]"},
      {.attrs = "#[test] #[should_panic] #[ignore]",
       .wrapper = "#[test] #[should_panic] #[ignore]"},
      {.attrs = "#[cold]", .inner = "#[cold]"},
      {.attrs = "#[inline(never)]", .inner = "#[inline(never)]"},
      {.attrs = "#[track_caller]", .wrapper = "#[track_caller]", .inner = "#[track_caller]"},
      {.attrs = "#[link_section = \".s\"]",
       .wrapper = "#[link_section = \".s\"]",
       .inner = "#[link_section = \".s\"]"},
      {.attrs = "#[unsafe(link_section = \".s\")]",
       .wrapper = "#[unsafe(link_section = \".s\")]",
       .inner = "#[unsafe(link_section = \".s\")]"},
      // Each attribute inside a `cfg_attr` by the same rule, under the same condition.
      {.attrs = "#[cfg_attr(feature = \"x\", must_use, cold, inline(always), track_caller)]",
       .wrapper = "#[cfg_attr(feature = \"x\", must_use, track_caller)]",
       .inner = "#[cfg_attr(feature = \"x\", cold, inline, track_caller)]"},
      {.attrs = "#[cfg_attr(a, inline)] #[cfg_attr(b, doc = \"d\",)]",
       .wrapper = "#[cfg_attr(b, doc = \"d\")]",
       .inner = "#[cfg_attr(a, inline)]"},
      {.attrs = "#[cfg_attr(a, cfg_attr(b, cold, must_use), deprecated)]",
       .wrapper = "#[cfg_attr(a, cfg_attr(b, must_use), deprecated)]",
       .inner = "#[cfg_attr(a, cfg_attr(b, cold))]"},
      {.attrs = "#[cfg_attr(a)]", .wrapper = "#[cfg_attr(a)]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    const std::string wrapper(c.wrapper), inner(c.inner);
    std::string expect = "#[inline(always)] ";
    if (c.attrs.starts_with("#[test]")) expect += test_guard({"avx2"});
    expect += wrapper + " fn f() { #[target_feature(enable = \"avx2\")] " +
              "#[deny(unsafe_op_in_unsafe_fn)] " + inner + " unsafe fn _impl_f() {} ";
    if (c.attrs.starts_with("#[test]")) {
      std::string skip = test_skip({"avx2"});
      skip.replace(skip.find("return;"), 7, "std::panic!();");
      expect += skip;
    }
    expect += " unsafe { _impl_f() } }";
    EXPECT_EQ(rewrite(std::string(c.attrs) + " fn f() {}"), normalize(expect));
  }
  // Inner attributes of the body go the same way: the inner function's open its body.
  EXPECT_EQ(
      rewrite("fn f() { #![cold] #![track_caller] #![must_use] g() }"),
      normalize("#[inline(always)] fn f() { #![track_caller] #![must_use] "
                "#[target_feature(enable = \"avx2\")] #[deny(unsafe_op_in_unsafe_fn)] "
                "unsafe fn _impl_f() { #![cold] #![track_caller] g() } unsafe { _impl_f() } }"));
  // An exported wrapper is no `inline(always)`, which the compiler ignores on it with a warning.
  for (std::string_view exported :
       {"#[no_mangle]", "#[unsafe(no_mangle)]", "#[export_name = \"e\"]",
        "#[unsafe(export_name = \"e\")]", "#[cfg_attr(unix, no_mangle)]"}) {
    SCOPED_TRACE(exported);
    EXPECT_EQ(rewrite(std::string(exported) + " pub extern \"C\" fn f() {}"),
              normalize(std::string(exported) +
                        " pub extern \"C\" fn f() { #[target_feature(enable = \"avx2\")] "
                        "#[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f() {} "
                        "unsafe { _impl_f() } }"));
  }
  // A skipped `should_panic` test panics with the message it expects.
  for (std::string_view attr :
       {"#[should_panic(expected = \"boom\")]", "#[should_panic = \"boom\"]"}) {
    SCOPED_TRACE(attr);
    const std::string text = rewrite("#[test] " + std::string(attr) + " fn f() {}");
    EXPECT_NE(
        text.find(normalize("lacking().concat()).as_bytes()); std::panic!(\"{}\", \"boom\"); }")),
        std::string::npos)
        << text;
  }
  // A `cfg_attr` nested deeper than the rewrite follows is an error at the deepest one it reads.
  std::string deep = "x";
  for (int i = 0; i < 20; ++i) deep = "cfg_attr(all(), " + deep + ")";
  Expansion e = expand(Entry::TargetFeature, kAvx2, "#[" + deep + "] fn f() {}");
  EXPECT_EQ(e.errors(), in_quotes(msg::kCfgAttrNestedTooDeeply) + " @ 1:259");
}

TEST(Function, QualifiersStayOnTheWrapper) {
  const ShapeCase cases[] = {
      {.item = "pub const fn f(x: u8) -> u8 { x }",
       .expect = R"(#[inline(always)] pub const fn f(x: u8) -> u8 {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      const unsafe fn _impl_f(x: u8) -> u8 { x }
                      unsafe { _impl_f(x) }
                    })"},
      {.item = "async fn f(x: u8) -> u8 { x }",
       .expect = R"(#[inline(always)] async fn f(x: u8) -> u8 {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      async unsafe fn _impl_f(x: u8) -> u8 { x }
                      unsafe { _impl_f(x) }.await
                    })"},
      {.item = "pub(crate) extern \"C\" fn f() {}",
       .expect = R"(#[inline(always)] pub(crate) extern "C" fn f() {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      unsafe fn _impl_f() {}
                      unsafe { _impl_f() }
                    })"},
      {.item = "impl S { async fn f(&self) {} }", .expect = R"(impl S {
                      #[inline(always)] async fn f(&self) {
                        trait __ImplF__ { async unsafe fn _impl_f(&self); }
                        impl __ImplF__ for S { #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] async unsafe fn _impl_f(&self) {} }
                        unsafe { <Self as __ImplF__> ::_impl_f(self) }.await
                      }
                    })"},
      {.item = "impl S { extern \"C\" fn f() {} }", .expect = R"(impl S {
                      #[inline(always)] extern "C" fn f() {
                        trait __ImplF__ { unsafe fn _impl_f(); }
                        impl __ImplF__ for S { #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f() {} }
                        unsafe { <Self as __ImplF__> ::_impl_f() }
                      }
                    })"},
  };
  check_shapes(std::begin(cases), std::end(cases));
}

TEST(Function, ParameterAttributesStayAndCfgsReachTheArgument) {
  struct Case {
    std::string_view params;
    std::string_view wrapper;
    std::string_view call;
  };
  const Case cases[] = {
      {.params = "#[cfg(a)] x: u8", .wrapper = "#[cfg(a)] x: u8", .call = "#[cfg(a)] x"},
      {.params = "#[allow(x)] #[deny(y)] x: u8",
       .wrapper = "#[allow(x)] #[deny(y)] x: u8",
       .call = "x"},
      // The wrapper passes the parameter on, so `unused_variables` cannot fire there: its
      // `expect` would stay unfulfilled.
      {.params = "#[expect(unused)] x: u8", .wrapper = "#[allow(unused)] x: u8", .call = "x"},
      {.params = "#[cfg_attr(a, expect(unused), cfg(b))] #[cfg_attr(c, allow(d))] (x, y): u8",
       .wrapper = "#[cfg_attr(a, allow(unused), cfg(b))] #[cfg_attr(c, allow(d))] __arg_0__: u8",
       .call = "#[cfg_attr(a, cfg(b))] __arg_0__"},
      {.params = "#[cfg(a)] _: u8",
       .wrapper = "#[cfg(a)] __arg_0__: u8",
       .call = "#[cfg(a)] __arg_0__"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const std::string p(c.params);
    EXPECT_EQ(rewrite("fn f(" + p + ") {}"),
              normalize("#[inline(always)] fn f(" + std::string(c.wrapper) +
                        ") { #[target_feature(enable = \"avx2\")] #[deny(unsafe_op_in_unsafe_fn)] "
                        "unsafe fn _impl_f(" +
                        p + ") {} unsafe { _impl_f(" + std::string(c.call) + ") } }"));
  }
  // On a receiver, and in the local trait's declaration.
  EXPECT_EQ(rewrite("impl S { fn f(#[expect(x)] &self) {} }"),
            normalize("impl S { #[inline(always)] fn f(#[allow(x)] &self) { "
                      "trait __ImplF__ { unsafe fn _impl_f("
                      "#[allow(x)] &self); } impl __ImplF__ for S { "
                      "#[target_feature(enable = \"avx2\")] #[deny(unsafe_op_in_unsafe_fn)] "
                      "unsafe fn _impl_f(#[expect(x)] &self) {} } "
                      "unsafe { <Self as __ImplF__> ::_impl_f(self) } } }"));
  std::string deep = "x";
  for (int i = 0; i < 20; ++i) deep = "cfg_attr(all(), " + deep + ")";
  Expansion e = expand(Entry::TargetFeature, kAvx2, "fn f(#[" + deep + "] x: u8) {}");
  EXPECT_EQ(e.errors(), in_quotes(msg::kCfgAttrNestedTooDeeply) + " @ 1:264");
}

TEST(Function, InnerAttributesOpenTheWrapperBody) {
  const ShapeCase cases[] = {
      {.item = "#[allow(a)] fn f() {\n  #![allow(b)]\n  //! inner doc\n  #![inline]\n  g()\n}",
       .expect = R"(#[inline(always)] #[allow(a)] fn f() {
                      #![allow(b)] # ! [doc = " inner doc"]
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] #[inline] unsafe fn _impl_f() { g() }
                      unsafe { _impl_f() }
                    })"},
      {.item = "impl S { #[test] fn f(&self) { #![deny(x)] } }", .expect = R"(impl S {
                      #[inline(always)] #[test] fn f(&self) {
                        #![deny(x)]
                        trait __ImplF__ { unsafe fn _impl_f(&self); }
                        impl __ImplF__ for S { #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f(&self) {} }
                        unsafe { <Self as __ImplF__> ::_impl_f(self) }
                      }
                    })"},
  };
  check_shapes(std::begin(cases), std::end(cases));
}

TEST(Function, ParameterListsOfFreeFunctions) {
  struct Case {
    std::string_view params;
    // The wrapper has to name each argument so that it can pass it on. The binding is therefore
    // reduced to its bare name: `mut`, `ref` and a pattern after `@` are dropped, and the type is
    // kept.
    std::string_view wrapper;
    std::string_view call;
  };
  // The number in a made-up name is the parameter's position counted from 0, not a count of the
  // wildcards: in `a: u8, _: u8, _: (u8, u16)` they become `__arg_1__` and `__arg_2__`. Commas
  // inside a type, as in `HashMap<K, V>` or `Fn(u8, u16)`, must not split a parameter.
  const Case cases[] = {
      {.params = "mut acc: u32", .wrapper = "acc: u32", .call = "acc"},
      {.params = "ref x: T, ref mut y: T", .wrapper = "x: T, y: T", .call = "x, y"},
      // A copied `>` before a new `,` is no longer glued to it.
      {.params = "x @ Some(_): Option<u8> , mut y @ 1..=5: u8",
       .wrapper = "x: Option<u8> , y: u8",
       .call = "x, y"},
      {.params = "t @ (a, b): (u8, u8)", .wrapper = "t: (u8, u8)", .call = "t"},
      {.params = "_: u8", .wrapper = "__arg_0__: u8", .call = "__arg_0__"},
      {.params = "a: u8, _: u8, _: (u8, u16)",
       .wrapper = "a: u8, __arg_1__: u8, __arg_2__: (u8, u16)",
       .call = "a, __arg_1__, __arg_2__"},
      {.params = "m: HashMap<K, V> , f: impl Fn(u8, u16) -> u8,",
       .wrapper = "m: HashMap<K, V> , f: impl Fn(u8, u16) -> u8",
       .call = "m, f"},
      {.params = "", .wrapper = "", .call = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    std::string inner(c.params);
    // The inner function keeps the parameters as written apart from a trailing comma, which the
    // output leaves out in the wrapper, the inner function and the call.
    if (!inner.empty() && inner.back() == ',') inner.pop_back();
    std::string expect = "#[inline(always)] fn f(" + std::string(c.wrapper) +
                         ") { #[target_feature(enable = \"avx2\")] #[deny(unsafe_op_in_unsafe_fn)] "
                         "unsafe fn _impl_f(" +
                         inner + ") {} unsafe { _impl_f(" + std::string(c.call) + ") } }";
    // Runs with the original list, trailing comma included, while the expected text uses the
    // trimmed one.
    EXPECT_EQ(rewrite("fn f(" + std::string(c.params) + ") {}"), normalize(expect));
  }
}

TEST(Function, ReceiversOfMethods) {
  struct Case {
    std::string_view params;
    std::string_view wrapper;  // also the local trait's declaration
    std::string_view call;
  };
  const Case cases[] = {
      {.params = "&self", .wrapper = "&self", .call = "self"},
      {.params = "&mut self", .wrapper = "&mut self", .call = "self"},
      {.params = "&'a self", .wrapper = "&'a self", .call = "self"},
      {.params = "&'a mut self, x: u8", .wrapper = "&'a mut self, x: u8", .call = "self, x"},
      {.params = "self", .wrapper = "self", .call = "self"},
      {.params = "mut self, mut x: u8", .wrapper = "self, x: u8", .call = "self, x"},
      {.params = "&self, _: u8", .wrapper = "&self, __arg_1__: u8", .call = "self, __arg_1__"},
      // A typed receiver names `Self`, which the local trait's declaration keeps.
      {.params = "self: Box<Self>", .wrapper = "self: Box<Self>", .call = "self"},
      {.params = "mut self: Rc<Self> , (a, b): (u8, u8)",
       .wrapper = "self: Rc<Self> , __arg_1__: (u8, u8)",
       .call = "self, __arg_1__"},
      {.params = "self: Pin<&mut Self>", .wrapper = "self: Pin<&mut Self>", .call = "self"},
      {.params = "self: &Self", .wrapper = "self: &Self", .call = "self"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const std::string w(c.wrapper), p(c.params), call(c.call);
    std::string expect = "impl S { #[inline(always)] fn f(" + w + ") {";
    expect += " trait __ImplF__ { unsafe fn _impl_f(" + w + "); }";
    expect += " impl __ImplF__ for S {";
    expect +=
        " #[target_feature(enable = \"avx2\")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f(" +
        p + ") {} }";
    expect += " unsafe { <Self as __ImplF__> ::_impl_f(" + call + ") } } }";
    EXPECT_EQ(rewrite("impl S { fn f(" + p + ") {} }"), normalize(expect));
  }
}

// The receiver `&'a self` proves that the impl's type parameters outlive `'a`; where the method's
// bounds name `'a`, the local trait and its impl say so.
TEST(Function, ReceiverLifetimesBoundTheImplsTypeParameters) {
  const ShapeCase cases[] = {
      {.item = "impl<K, V, const N: usize> M<K, V, N> { fn f<'a, F>(&'a self, f: F) "
               "where F: FnMut(&'a K) {} }",
       .expect = R"(impl<K, V, const N: usize> M<K, V, N> {
          #[inline(always)] fn f<'a, F>(&'a self, f: F) where F: FnMut(&'a K) {
            trait __ImplF__<K, V, const N: usize> {
              unsafe fn _impl_f<'a, F>(&'a self, f: F) where F: FnMut(&'a K), K: 'a, V: 'a;
            }
            impl<K, V, const N: usize> __ImplF__<K, V, N> for M<K, V, N> {
              #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
              unsafe fn _impl_f<'a, F>(&'a self, f: F) where F: FnMut(&'a K), K: 'a, V: 'a {}
            }
            unsafe { <Self as __ImplF__<K, V, N> > ::_impl_f:: <F>(self, f) }
          }
        })"},
      {.item = "impl<T> W<T> { fn f<'a, F: Fn(&'a T)>(&'a mut self, f: F) {} }",
       .expect = R"(impl<T> W<T> {
          #[inline(always)] fn f<'a, F: Fn(&'a T)>(&'a mut self, f: F) {
            trait __ImplF__<T> { unsafe fn _impl_f<'a, F: Fn(&'a T)>(&'a mut self, f: F) where T: 'a; }
            impl<T> __ImplF__<T> for W<T> {
              #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
              unsafe fn _impl_f<'a, F: Fn(&'a T)>(&'a mut self, f: F) where T: 'a {}
            }
            unsafe { <Self as __ImplF__<T> > ::_impl_f:: <F>(self, f) }
          }
        })"},
  };
  check_shapes(std::begin(cases), std::end(cases));
  // Unchanged: bounds that do not name the receiver's lifetime, and `&self`.
  for (std::string_view item : {"impl<T> W<T> { fn f<'a>(&'a self) -> &'a T { &self.0 } }",
                                "impl<T> W<T> { fn f<F: Fn(&T)>(&self, f: F) {} }"}) {
    SCOPED_TRACE(item);
    EXPECT_EQ(rewrite(item).find(normalize("T: 'a")), std::string::npos) << rewrite(item);
  }
  // A lifetime of the impl's: the receiver adds nothing; the declaration's bound that the
  // reference in the method's bounds needs is written once.
  const std::string impl_lifetime =
      rewrite("impl<'a, T> W<'a, T> { fn f<F: Fn(&'a T)>(&'a self, f: F) {} }");
  const std::string declared = normalize("where T: 'a;");
  const size_t bound = impl_lifetime.find(declared);
  EXPECT_NE(bound, std::string::npos) << impl_lifetime;
  EXPECT_EQ(impl_lifetime.find(normalize("T: 'a"), bound + declared.size()), std::string::npos)
      << impl_lifetime;
  // Both: the receiver's bounds continue the declaration's.
  const std::string both =
      rewrite("impl<'a, T> W<'a, T> { fn f<'b, F: Fn(&'a T, &'b T)>(&'b self, f: F) {} }");
  EXPECT_NE(both.find(normalize("(&'b self, f: F) where T: 'a, T: 'b;")), std::string::npos)
      << both;
  EXPECT_NE(both.find(normalize("(&'b self, f: F) where T: 'b {}")), std::string::npos) << both;
}

TEST(Function, RawNamesGiveIdentifiersWithoutThePrefix) {
  const ShapeCase cases[] = {
      {.item = "fn r#match() {}", .expect = R"(#[inline(always)] fn r#match() {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_match() {} unsafe { _impl_match() }
                    })"},
      {.item = "impl S { fn r#match(&self) {} }",
       .expect = R"(impl S { #[inline(always)] fn r#match(&self) {
                      trait __ImplMatch__ { unsafe fn _impl_match(&self); }
                      impl __ImplMatch__ for S { #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_match(&self) {} }
                      unsafe { <Self as __ImplMatch__> ::_impl_match(self) }
                    } })"},
  };
  check_shapes(std::begin(cases), std::end(cases));
}

// Generated names differ from every name of the function's own tokens, and of its impl's header:
// the first free numeric suffix, only where a name is taken.
TEST(Function, GeneratedNamesAvoidTheFunctionsNames) {
  const ShapeCase cases[] = {
      {.item = "fn answer() -> u32 { _impl_answer() + 1 }",
       .expect = R"(#[inline(always)] fn answer() -> u32 {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      unsafe fn _impl_answer_1() -> u32 { _impl_answer() + 1 }
                      unsafe { _impl_answer_1() }
                    })"},
      {.item = "fn f(_impl_f: u8, _: u8, __arg_1__: u8) {}",
       .expect = R"(#[inline(always)] fn f(_impl_f: u8, __arg_1_1__: u8, __arg_1__: u8) {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      unsafe fn _impl_f_1(_impl_f: u8, _: u8, __arg_1__: u8) {}
                      unsafe { _impl_f_1(_impl_f, __arg_1_1__, __arg_1__) }
                    })"},
      {.item = "impl<'__elided_0> Tr for &__ImplF__<'__elided_0> { fn f(&self) {} }",
       .expect =
           R"(impl<'__elided_0> Tr for &__ImplF__<'__elided_0> { #[inline(always)] fn f(&self) {
                      use Tr as _;
                      trait __ImplF1__<'__elided_0_1, '__elided_0>
                          where __ImplF__<'__elided_0> : '__elided_0_1 {
                        unsafe fn _impl_f(&self);
                      }
                      impl<'__elided_0_1, '__elided_0> __ImplF1__<'__elided_0_1, '__elided_0>
                          for &'__elided_0_1 __ImplF__<'__elided_0>
                          where __ImplF__<'__elided_0> : '__elided_0_1 {
                        #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                        unsafe fn _impl_f(&self) {}
                      }
                      unsafe { <Self as __ImplF1__<'_, '__elided_0> > ::_impl_f(self) }
                    } })"},
  };
  check_shapes(std::begin(cases), std::end(cases));
}

// A method of an inherent impl that returns `impl Trait` has its inner function beside it in the
// impl, with the method's signature, `cfg` and lint attributes, so that it captures what the
// method captures.
TEST(Function, InherentMethodsReturningImplTraitKeepTheirCaptures) {
  const ShapeCase cases[] = {
      {.item = "impl<'a> V<'a> { #[cfg(x)] #[doc = \"d\"] pub fn odd<T>(&self, _: T) -> "
               "impl Iterator<Item = u8> + '_ { #![allow(y)] g(self) } fn _impl_odd() {} }",
       .expect = R"(impl<'a> V<'a> {
                      #[inline(always)] #[cfg(x)] #[doc = "d"]
                      pub fn odd<T>(&self, __arg_1__: T) -> impl Iterator<Item = u8> + '_ {
                        #![allow(y)]
                        unsafe { Self::_impl_odd_1:: <T>(self, __arg_1__) }
                      }
                      #[cfg(x)] #[allow(y)]
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      unsafe fn _impl_odd_1<T>(&self, _: T) -> impl Iterator<Item = u8> + '_ { g(self) }
                      #[inline(always)] fn _impl_odd() {
                        trait __ImplImplOdd__<'a> { unsafe fn _impl__impl_odd(); }
                        impl<'a> __ImplImplOdd__<'a> for V<'a> { #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl__impl_odd() {} }
                        unsafe { <Self as __ImplImplOdd__<'a> > ::_impl__impl_odd() }
                      }
                    })"},
      // The forms of the other shapes: an exported wrapper without `inline(always)`, an
      // awaited `async` call, `track_caller` on both halves, and an `expect` that only the inner
      // function, where the body's lints fire, keeps.
      {.item =
           "impl S { #[no_mangle] #[track_caller] #[expect(x)] #[cfg_attr(c, expect(z), cold)] "
           "#[must_use] pub async fn f(&self, (a, b): (u8, u8)) -> impl Sized { #![warn(y)] } }",
       .expect = R"(impl S {
                      #[no_mangle] #[track_caller] #[allow(x)] #[cfg_attr(c, allow(z))] #[must_use]
                      pub async fn f(&self, __arg_1__: (u8, u8)) -> impl Sized {
                        #![warn(y)]
                        unsafe { Self::_impl_f(self, __arg_1__) }.await
                      }
                      #[expect(x)] #[cfg_attr(c, expect(z))] #[warn(y)]
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] #[track_caller]
                      #[cfg_attr(c, cold)]
                      async unsafe fn _impl_f(&self, (a, b): (u8, u8)) -> impl Sized {}
                    })"},
      // A trait impl's method, and an `impl` inside a macro call, keep the local trait.
      {.item = "impl S { fn f() -> m!(impl X) {} }",
       .expect = R"(impl S { #[inline(always)] fn f() -> m!(impl X) {
                      trait __ImplF__ { unsafe fn _impl_f() -> m!(impl X); }
                      impl __ImplF__ for S { #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f() -> m!(impl X) {} }
                      unsafe { <Self as __ImplF__> ::_impl_f() }
                    } })"},
  };
  check_shapes(std::begin(cases), std::end(cases));
}

TEST(Function, TestsDetectTheFeaturesTheBuildDoesNotEnable) {
  // The whole shape once: a test with a return type skips with that type's success value.
  const ShapeCase shapes[] = {
      {.item = "/// doc\n#[test] fn r#check() -> Result<(), E> { Ok(()) }",
       .expect = R"(#[inline(always)]
          #[cfg(any(all(target_feature = "avx2"), target_arch = "x86", target_arch = "x86_64",
                    target_arch = "aarch64"))]
          #[doc = " doc"] #[test] fn r#check() -> Result<(), E> {
            #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
            unsafe fn _impl_check() -> Result<(), E> { Ok(()) }
            #[cfg(not(all(target_feature = "avx2")))] {
              extern crate std;
              #[cfg(target_arch = "aarch64")] fn lacking() -> [& 'static str; 1] {
                [if std::arch::is_aarch64_feature_detected!("avx2") { "" } else { " avx2" }]
              }
              #[cfg(not(target_arch = "aarch64"))] fn lacking() -> [& 'static str; 1] {
                [if std::arch::is_x86_feature_detected!("avx2") { "" } else { " avx2" }]
              }
              if lacking() != [""; 1] {
                let _ = std::io::Write::write_all(&mut std::io::stderr(),
                    std::format!("test {}::{} skipped: this CPU lacks{}\n",
                                 ::core::module_path!(), "check", lacking().concat()).as_bytes());
                trait Skipped { fn skipped() -> Self; }
                impl Skipped for () { fn skipped() -> Self {} }
                impl<T: Skipped, E> Skipped for ::core::result::Result<T, E> {
                  fn skipped() -> Self { ::core::result::Result::Ok(T::skipped()) }
                }
                impl Skipped for std::process::ExitCode {
                  fn skipped() -> Self { std::process::ExitCode::SUCCESS }
                }
                return Skipped::skipped();
              }
            }
            unsafe { _impl_check() }
          })"},
      // A test returning `impl Termination` returns the inner function's result as it is where
      // the build enables the features, and otherwise in a type that reports it or the skip.
      {.item = "#[test] fn t() -> impl Termination { g() }", .expect = R"(#[inline(always)]
          #[cfg(any(all(target_feature = "avx2"), target_arch = "x86", target_arch = "x86_64",
                    target_arch = "aarch64"))]
          #[test] fn t() -> impl Termination {
            #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
            unsafe fn _impl_t() -> impl Termination { g() }
            #[cfg(not(all(target_feature = "avx2")))] {
              extern crate std;
              #[cfg(target_arch = "aarch64")] fn lacking() -> [& 'static str; 1] {
                [if std::arch::is_aarch64_feature_detected!("avx2") { "" } else { " avx2" }]
              }
              #[cfg(not(target_arch = "aarch64"))] fn lacking() -> [& 'static str; 1] {
                [if std::arch::is_x86_feature_detected!("avx2") { "" } else { " avx2" }]
              }
              struct Outcome<T>(::core::option::Option<T>);
              impl<T: std::process::Termination> std::process::Termination for Outcome<T> {
                fn report(self) -> std::process::ExitCode {
                  self.0.map_or(std::process::ExitCode::SUCCESS, std::process::Termination::report)
                }
              }
              if lacking() != [""; 1] {
                let _ = std::io::Write::write_all(&mut std::io::stderr(),
                    std::format!("test {}::{} skipped: this CPU lacks{}\n",
                                 ::core::module_path!(), "t", lacking().concat()).as_bytes());
                return Outcome(::core::option::Option::None);
              }
              return Outcome(::core::option::Option::Some(unsafe { _impl_t() }));
            }
            #[cfg(all(target_feature = "avx2"))] { return unsafe { _impl_t() }; }
          })"},
  };
  check_shapes(std::begin(shapes), std::end(shapes));

  // Every named feature is required and detected: the pieces between commas, without spaces.
  struct Case {
    std::string_view features;
    std::vector<std::string_view> names;
  };
  const Case cases[] = {
      {.features = "\"avx2\"", .names = {"avx2"}},
      {.features = "r\"avx2\"", .names = {"avx2"}},
      {.features = "\"avx2,fma\"", .names = {"avx2", "fma"}},
      {.features = "\",avx2,,fma,\"", .names = {"avx2", "fma"}},
      {.features = "r\"a,b\"", .names = {"a", "b"}},
      // Features the detection macro cannot check on aarch64 are selected at compile time there.
      {.features = "\"neon,lor,ras\"", .names = {"neon", "lor", "ras"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.features);
    Expansion e = expand(Entry::TargetFeature, c.features, "#[test] fn f() {}");
    std::string expect = "#[inline(always)] " + test_guard(c.names) +
                         " #[test] fn f() { #[target_feature(enable = " + std::string(c.features) +
                         ")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f() {} " +
                         test_skip(c.names) + " unsafe { _impl_f() } }";
    EXPECT_EQ(e.text(), normalize(expect));
    // Each literal naming a feature, like the one of `enable`, carries the literal's span.
    for (const syntax::Token& t : e.out.tokens) {
      if (t.kind != syntax::TokenKind::Literal) continue;
      bool fixed = t.text.starts_with("\"x86") || t.text == "\"aarch64\"" ||
                   t.text.starts_with("\"test ") || t.text == "\"f\"" || t.text == "\"\"" ||
                   (t.text[0] >= '0' && t.text[0] <= '9');
      EXPECT_EQ(e.where(t.span), fixed ? "cs" : "a1:1") << t.text;
    }
  }
  // A feature set that names no feature leaves nothing to detect.
  EXPECT_EQ(rewrite("#[test] fn f() {}", "\",\"").find("lacking"), std::string::npos);
  // A method gets no guard.
  EXPECT_EQ(rewrite("impl S { #[test] fn f() {} }").find("cfg"), std::string::npos);
}

TEST(Function, GeneratedTokensCarryTheSpansTheyDeriveFrom) {
  Expansion free = expand(Entry::TargetFeature, kAvx2, "pub fn total<T>(mut acc: u32, _: u8) {}");
  EXPECT_EQ(free.errors(), "");
  // The wrapper stands for the user's function: its `fn`, name, parameter group and body group
  // carry the user's spans, so that the compiler's span for the item is the user's item. The
  // inner name is the rewrite's own and carries the call site, like the inner `fn`.
  EXPECT_EQ(spans_of(free, "_impl_total"), "cs cs");
  EXPECT_EQ(spans_of(free, "__arg_1__"), "1:31 1:31");
  // A parameter's name in the wrapper and the call resolves at the call site at its own place, so
  // that a lint on the name is reported once, at the inner function's pattern.
  EXPECT_EQ(spans_of(free, "acc"), "cs@1:21 1:21 cs@1:21");
  // A name that a later edition made a keyword keeps its own span.
  EXPECT_EQ(spans_of(expand(Entry::TargetFeature, kAvx2, "fn f(async: u8) {}"), "async"),
            "1:6 1:6 1:6");
  EXPECT_EQ(spans_of(free, "\"avx2\""), "a1:1");
  EXPECT_EQ(spans_of(free, "fn"), "1:5 cs");
  EXPECT_EQ(wrapper_groups(free, "total"), "(1:16 1:36) {1:38 1:39}");
  EXPECT_EQ(spans_of(free, "unsafe"), "cs cs");
  for (std::string_view word : {"inline", "always", "target_feature"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(spans_of(free, word), "cs");
  }
  // `enable = "..."` is at the literal, where the compiler's error about an unknown feature
  // points.
  EXPECT_EQ(spans_of(free, "enable"), "a1:1");

  Expansion method = expand(Entry::TargetFeature, kAvx2, "impl<T> S<T> { fn get(&self) {} }");
  EXPECT_EQ(method.errors(), "");
  EXPECT_EQ(spans_of(method, "__ImplGet__"), "1:19 1:19 1:19");
  // The inner function's name where it is defined, and in the call.
  EXPECT_EQ(spans_of(method, "_impl_get"), "cs cs 1:19");
  EXPECT_EQ(spans_of(method, "fn"), "1:16 cs cs");
  EXPECT_EQ(wrapper_groups(method, "get"), "(1:22 1:28) {1:30 1:31}");
  EXPECT_EQ(spans_of(method, "self"), "1:24 1:24 1:24 1:24");
  EXPECT_EQ(spans_of(method, "T"), "1:6 1:11 1:6 1:6 1:6 1:11 1:6");
  for (std::string_view word : {"trait", "for"}) {
    SCOPED_TRACE(word);
    EXPECT_EQ(spans_of(method, word), "cs");
  }
  // The call, the value the wrapper returns, is at the method's name.
  EXPECT_EQ(spans_of(method, "Self"), "1:19");
  EXPECT_EQ(spans_of(method, "as"), "1:19");

  // `::` is a joint colon and an alone one; every other generated punctuation is alone.
  const syntax::TokenBuffer& b = method.out;
  uint32_t as = 0;
  while (!b.is_ident(as, "as")) ++as;
  // After `as`: `__ImplGet__ < T > > : :`.
  ASSERT_TRUE(b.is_punct(as + 2, '<') && b.is_punct(as + 4, '>') && b.is_punct(as + 5, '>') &&
              b.is_punct(as + 6, ':') && b.is_punct(as + 7, ':'));
  for (uint32_t i : {as + 2, as + 4, as + 5, as + 7}) EXPECT_FALSE(b[i].joint) << i - as;
  EXPECT_TRUE(b[as + 6].joint);
  EXPECT_EQ(method.where(b[as + 6].span), "1:19");
}

}  // namespace
}  // namespace utf::test
