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
// relied on the impl's trait being in scope still resolve in the inner function. `Self::Item`
// (an associated type the impl defines) becomes `<It as Iterator>::Item` in the local trait and
// `<Self as Iterator>::Item` in its impl, with the trait's arguments kept; a lifetime the impl
// header elides becomes a parameter of both.
TEST(CorpusRegressions, TraitImplMethodsKeepTheTraitInScope) {
  struct Case {
    std::string_view item;
    std::string_view expect;
  };
  const Case cases[] = {
      {.item = "impl fmt::Debug for X { fn fmt(&self, f: &mut Formatter) -> R { \"x\".fmt(f) } }",
       .expect =
           R"(impl fmt::Debug for X { #[inline(always)] fn fmt(&self, f: &mut Formatter) -> R {
                      use fmt::Debug as _;
                      trait __ImplFmt__ { unsafe fn _impl_fmt(&self, f: &mut Formatter) -> R; }
                      impl __ImplFmt__ for X {
                        #[target_feature(enable = "sse2")] #[deny(unsafe_op_in_unsafe_fn)]
                        unsafe fn _impl_fmt(&self, f: &mut Formatter) -> R { "x".fmt(f) }
                      }
                      unsafe { <Self as __ImplFmt__> ::_impl_fmt(self, f) }
                    } })"},
      {.item = "impl Iterator for It { type Item = u8; fn next(&mut self) -> Option<Self::Item> { "
               "None } }",
       .expect =
           R"(impl Iterator for It { type Item = u8; #[inline(always)] fn next(&mut self) -> Option<Self::Item> {
                      use Iterator as _;
                      trait __ImplNext__ { unsafe fn _impl_next(&mut self) -> Option< <It as Iterator> ::Item> ; }
                      impl __ImplNext__ for It {
                        #[target_feature(enable = "sse2")] #[deny(unsafe_op_in_unsafe_fn)]
                        unsafe fn _impl_next(&mut self) -> Option< <Self as Iterator> ::Item> { None }
                      }
                      unsafe { <Self as __ImplNext__> ::_impl_next(self) }
                    } })"},
      // Arguments are dropped from the imported path and kept in the qualified paths.
      {.item = "impl<'a, T> a::Tr::<'a, T> for X { type A = u8; fn f() -> Self::A { g() } }",
       .expect =
           R"(impl<'a, T> a::Tr::<'a, T> for X { type A = u8; #[inline(always)] fn f() -> Self::A {
                      use a::Tr as _;
                      trait __ImplF__<'a, T> { unsafe fn _impl_f() -> <X as a::Tr::<'a, T> > ::A; }
                      impl<'a, T> __ImplF__<'a, T> for X {
                        #[target_feature(enable = "sse2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f() -> <Self as a::Tr::<'a, T> > ::A { g() }
                      }
                      unsafe { <Self as __ImplF__<'a, T> > ::_impl_f() }
                    } })"},
      // `&Y` elides a lifetime: `'__elided_0` names it; `Self::new()` in the body stays.
      {.item = "impl ops::Add<&Y> for X { type Output = X; fn add(self, y: &Y) -> Self::Output { "
               "Self::new() } }",
       .expect =
           R"(impl ops::Add<&Y> for X { type Output = X; #[inline(always)] fn add(self, y: &Y) -> Self::Output {
                      use ops::Add as _;
                      trait __ImplAdd__<'__elided_0> { unsafe fn _impl_add(self, y: &Y) -> <X as ops::Add<&'__elided_0 Y> > ::Output; }
                      impl<'__elided_0> __ImplAdd__<'__elided_0> for X {
                        #[target_feature(enable = "sse2")] #[deny(unsafe_op_in_unsafe_fn)]
                        unsafe fn _impl_add(self, y: &Y) -> <Self as ops::Add<&'__elided_0 Y> > ::Output { Self::new() }
                      }
                      unsafe { <Self as __ImplAdd__<'_> > ::_impl_add(self, y) }
                    } })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Expansion e = expand(Entry::TargetFeature, kSse2, c.item);
    EXPECT_EQ(e.text(), normalize(c.expect));
  }
}

// `Result<Self, E>` in the local trait's declaration needs `Self: Sized`, which a trait's `Self`
// lacks, while a `Sized` supertrait would exclude unsized self types: the declaration names the
// self type instead of `Self`, and needs no supertrait. A trait object self type keeps `Self`.
TEST(CorpusRegressions, TheLocalTraitNamesTheSelfType) {
  struct Case {
    std::string_view item;
    std::string_view declaration;  // the local trait
  };
  const Case cases[] = {
      {.item = "impl S { pub fn parse(t: &str) -> Result<Self, E> { f(t) } }",
       .declaration = "trait __ImplParse__ { unsafe fn _impl_parse(t: &str) -> Result<S, E> ; }"},
      {.item = "impl<T> S<T> { fn f(x: &[Self], y: [Self; 2]) {} }",
       .declaration = "trait __ImplF__<T> { unsafe fn _impl_f(x: &[S<T>], y: [S<T> ; 2]); }"},
      {.item = "impl S { fn f<I: Iterator<Item = Self>>(i: I) {} }",
       .declaration = "trait __ImplF__ { unsafe fn _impl_f<I: Iterator<Item = S> >(i: I); }"},
      {.item = "impl dyn Tr { fn f(&self, o: &Self) -> Box<Self> { g() } }",
       .declaration = "trait __ImplF__ { unsafe fn _impl_f(&self, o: &Self) -> Box<Self> ; }"},
      {.item =
           "impl<T> Tr<T> for X { type A = u8; fn f(&self) -> Option<(Self, Self::A)> { None } }",
       .declaration =
           "trait __ImplF__<T> { unsafe fn _impl_f(&self) -> Option<(X, <X as Tr<T> > ::A)> ; }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    std::string text = expand(Entry::TargetFeature, kSse2, c.item).text();
    EXPECT_NE(text.find(normalize(c.declaration)), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace utf::test
