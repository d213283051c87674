// Cases from real crates that the rewrite once got wrong: each output compiled where the input did
// only after the fix.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support.h"

namespace utf::test {
namespace {

constexpr std::string_view kSse2 = "\"sse2\"";

// The wrapper of a trait-impl method imports the trait, so that calls such as `"x".fmt(f)` that
// relied on the impl's trait being in scope still resolve in the inner function; the local trait
// takes the trait as a supertrait when the method names `Self::`, so that `Self::Item` resolves in
// both the local trait and its impl, unless the trait's arguments elide a lifetime; `Sized` then
// comes with it, since the trait's parameters may default to `Self`.
TEST(CorpusRegressions, TraitImplMethodsKeepTheTraitInScope) {
  struct Case {
    std::string_view item;
    std::string_view expect;
  };
  const Case cases[] = {
      {.item = "impl fmt::Debug for X { fn fmt(&self, f: &mut Formatter) -> R { \"x\".fmt(f) } }",
       .expect =
           R"(impl fmt::Debug for X { #[inline(always)] fn fmt(&self, f: &mut Formatter) -> R {
                      #[allow(unused_imports)] use fmt::Debug as _;
                      #[allow(non_camel_case_types)]
                      trait __Impl_fmt__ { unsafe fn _impl_fmt(&self, f: &mut Formatter) -> R; }
                      impl __Impl_fmt__ for X {
                        #[target_feature(enable = "sse2")] #[deny(unsafe_op_in_unsafe_fn)]
                        unsafe fn _impl_fmt(&self, f: &mut Formatter) -> R { "x".fmt(f) }
                      }
                      unsafe { <Self as __Impl_fmt__> ::_impl_fmt(self, f) }
                    } })"},
      {.item = "impl Iterator for It { type Item = u8; fn next(&mut self) -> Option<Self::Item> { "
               "None } }",
       .expect =
           R"(impl Iterator for It { type Item = u8; #[inline(always)] fn next(&mut self) -> Option<Self::Item> {
                      #[allow(unused_imports)] use Iterator as _;
                      #[allow(non_camel_case_types, drop_bounds)]
                      trait __Impl_next__: Iterator + ::core::marker::Sized { unsafe fn _impl_next(&mut self) -> Option<Self::Item> ; }
                      impl __Impl_next__ for It {
                        #[target_feature(enable = "sse2")] #[deny(unsafe_op_in_unsafe_fn)]
                        unsafe fn _impl_next(&mut self) -> Option<Self::Item> { None }
                      }
                      unsafe { <Self as __Impl_next__> ::_impl_next(self) }
                    } })"},
      // Arguments are dropped from the imported path and kept in the supertrait.
      {.item = "impl<'a, T> a::Tr::<'a, T> for X { fn f() -> Self::A { g() } }",
       .expect = R"(impl<'a, T> a::Tr::<'a, T> for X { #[inline(always)] fn f() -> Self::A {
                      #[allow(unused_imports)] use a::Tr as _;
                      #[allow(non_camel_case_types, drop_bounds)]
                      trait __Impl_f__<'a, T> : a::Tr::<'a, T> + ::core::marker::Sized { unsafe fn _impl_f() -> Self::A; }
                      impl<'a, T> __Impl_f__<'a, T> for X {
                        #[target_feature(enable = "sse2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f() -> Self::A { g() }
                      }
                      unsafe { <Self as __Impl_f__<'a, T> > ::_impl_f() }
                    } })"},
      // `&Y` elides a lifetime, which a supertrait cannot: no supertrait.
      {.item = "impl ops::Add<&Y> for X { fn add(self, y: &Y) -> X { Self::new() } }",
       .expect = R"(impl ops::Add<&Y> for X { #[inline(always)] fn add(self, y: &Y) -> X {
                      #[allow(unused_imports)] use ops::Add as _;
                      #[allow(non_camel_case_types)]
                      trait __Impl_add__ { unsafe fn _impl_add(self, y: &Y) -> X; }
                      impl __Impl_add__ for X {
                        #[target_feature(enable = "sse2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_add(self, y: &Y) -> X { Self::new() }
                      }
                      unsafe { <Self as __Impl_add__> ::_impl_add(self, y) }
                    } })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Expansion e = expand(Entry::TargetFeature, kSse2, c.item);
    EXPECT_EQ(e.text(), normalize(c.expect));
  }
}

// `Result<Self, E>` in the local trait's declaration needs `Self: Sized`, which a trait's `Self`
// lacks: the local trait takes `Sized` as a supertrait when the signature has `Self` as a generic
// argument or element type, and only then (a whole `Self` type or one behind a reference needs
// nothing, and neither does a trait object or slice self type, which may be unsized).
TEST(CorpusRegressions, SelfInsideATypeMakesTheLocalTraitSized) {
  struct Case {
    std::string_view item;
    std::string_view header;  // the local trait's header, up to its body
  };
  const Case cases[] = {
      {.item = "impl S { pub fn parse(t: &str) -> Result<Self, E> { f(t) } }",
       .header = "trait __Impl_parse__ : ::core::marker::Sized"},
      {.item = "impl<T> S<T> { fn f(x: &[Self], y: [Self; 2]) {} }",
       .header = "trait __Impl_f__<T> : ::core::marker::Sized"},
      {.item = "impl S { fn f<I: Iterator<Item = Self>>(i: I) {} }",
       .header = "trait __Impl_f__ : ::core::marker::Sized"},
      {.item = "impl S { fn f(&self, o: Self) -> Self { o } }", .header = "trait __Impl_f__"},
      {.item = "impl S { fn f(&self) -> Option<&'static mut Self> { None } }",
       .header = "trait __Impl_f__"},
      {.item = "impl dyn Tr { fn f(&self) -> Box<Self> { g() } }", .header = "trait __Impl_f__"},
      {.item = "impl<T> Tr<T> for X { fn f(&self) -> Option<(Self, Self::A)> { None } }",
       .header = "trait __Impl_f__<T> : Tr<T> + ::core::marker::Sized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    std::string text = expand(Entry::TargetFeature, kSse2, c.item).text();
    std::string header = normalize(std::string(c.header) + " { unsafe fn }");
    header.pop_back();  // the header and the start of the body, without the closing brace
    EXPECT_NE(text.find(header), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace utf::test
