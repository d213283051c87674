// Item extents: items the rewrite does not touch come back token for token, and each one ends
// exactly where the language says, so the item after it is read as an item of its own.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "entry.h"
#include "support.h"
#include "syntax/builder.h"
#include "syntax/printer.h"

namespace utf::test {
namespace {

// Feeds small Rust items through two macro entry points, `TargetFeature` and `Specialize`, and
// compares the printed expansion with expected text passed through `normalize`. Text snippets go
// in through `expand`, while the macro fragment test builds token buffers by hand and calls
// `expand_target_feature` directly, because lexed source has no invisible groups. Where extents
// matter, a `struct After;` follows the item, so an item read too long or too short disturbs its
// neighbour and the comparison fails. This constant is the attribute argument as Rust source, so
// its quotes are part of the text.
constexpr std::string_view kAvx2 = "\"avx2\"";

// The list gathers items whose end is easy to misjudge: a `<` that is a comparison, a `>` that
// belongs to `->`, a `>>` that closes two generic lists, braces inside a type or a const. `m! {a
// b}` ends at its brace, for example, while `m!(a b);` takes in the semicolon.
TEST(Items, UntouchedItemsKeepTheirExactExtent) {
  const std::string_view items[] = {
      "const X: bool = 1 < 2;",
      "const Y: bool = a < b && c > d;",
      "const C: S = S { a: 1 };",
      "const _: () = ();",
      "const F: fn() -> u8 = f;",
      "static mut X: u8 = 0;",
      "pub static Y: &[u8] = &[1, 2];",
      "struct S<T> where T: Fn() -> u8 {}",
      "struct S<const N: usize> where [u8; N]: Sized;",
      "struct T<A = Vec<Vec<u8>>>(A, u16) where u8: Copy;",
      "pub(crate) struct U { a: Vec<Vec<u8>>, b: fn() -> u8 }",
      "enum E<T = u8> { A(T), B { x: u8 }, C = 1 }",
      "pub enum F where T: Fn() -> u8 { A }",
      "union U { a: u8, b: u16 }",
      "pub union V<T: Copy> where T: Sized { a: T }",
      "trait A<T: Iterator<Item = u8>>: B + Fn() -> u8 where T: Sized { fn f(&self) -> u8; const "
      "C: u8 = 1; }",
      "pub unsafe trait U<'a, T: 'a + ?Sized> {}",
      "trait A = B;",
      "trait A<T> = B<T> + Fn() -> u8 where T: C;",
      "type T<U = u8> = Vec<Vec<U>>;",
      "type F = fn(u8) -> u8;",
      "type G = [u8; { 1 }];",
      "use a::{b, c};",
      "pub use ::a::*;",
      "use {a, b::{c as d, e}};",
      "extern crate x;",
      "pub extern crate self as y;",
      "extern \"C\" { fn f(); }",
      "extern { static X: u8; }",
      "unsafe extern \"C\" { safe fn f(); pub unsafe fn g(); }",
      "m!(a b);",
      "m![a b];",
      "m! {a b}",
      "a::b::m!(x);",
      "::m! {}",
      "macro_rules! m { () => {} }",
      "macro_rules! m ( () => {} );",
      "macro m($x:expr) { $x }",
      "impl<T> Trait for Vec<T> where T: Fn() -> Box<dyn A> {}",
      "impl !Send for S {}",
      "impl<T> !Sync for S<T> {}",
      "impl dyn A {}",
      "impl<T: ?Sized> A for &T {}",
      "impl<const N: usize> A<N> for [u8; N] {}",
      "impl<'a> A<'a> for &'a u8 {}",
      "impl<T> A<{ 1 }> for fn() -> T {}",
      "fn f() -> u8 where u8: Copy;",
      // The braces of a macro call in a type belong to the type.
      "struct S<T> where Word! {}: Copy { a: T }",
      "impl Tr for Word! {} {}",
      "impl Word! {} where Word! {}: Copy {}",
      "fn f() -> Word! {} where Word! {}: Copy;",
  };
  for (std::string_view item : items) {
    SCOPED_TRACE(item);
    std::string it(item);
    // Unchanged inside a module under the attribute.
    expect_unchanged(expand(Entry::TargetFeature, kAvx2, "mod m { " + it + " struct After; }"));
    // `rfind` with position 0 can match only at the start, so this skips the two items that begin
    // with `fn ` and keeps the traits and extern blocks that have functions inside.
    if (it.rfind("fn ", 0) == 0) continue;  // a bodiless function is an error in a specialised copy
    // Kept or dropped whole by a marker.
    Expansion e = expand(Entry::Specialize, "\"avx2\", \"sse2\"",
                         "mod m { #[for_target_feature(\"avx2\")] " + it +
                             " #[for_target_feature(\"sse2\")] " + it + " struct After; }");
    // The first copy is marked for avx2 and the second for sse2, so each module keeps one of them,
    // and the unmarked `After` goes to both. With too short an extent, the tail of a dropped item
    // would stay behind; with too long a one, `After` or the next marker would vanish with it.
    EXPECT_EQ(e.text(), normalize("mod m_avx2 { " + it + " struct After; } mod m_sse2 { " + it +
                                  " struct After; }"));
  }
}

TEST(Items, SignaturesWithArrowsAndNestedAnglesAreRewritten) {
  struct Case {
    std::string_view item;
    std::string_view expect;
  };
  const Case cases[] = {
      {.item = "fn f<T>(x: T) -> u8 where T: Fn() -> u8 { 1 }",
       .expect = R"(#[inline(always)] fn f<T>(x: T) -> u8 where T: Fn() -> u8 {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f<T>(x: T) -> u8 where T: Fn() -> u8 { 1 }
                      unsafe { _impl_f:: <T>(x) }
                    })"},
      {.item = "fn f(g: impl Fn(u8, u8) -> u8) -> impl Fn() -> u8 { || 1 }",
       .expect = R"(#[inline(always)] fn f(g: impl Fn(u8, u8) -> u8) -> impl Fn() -> u8 {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      unsafe fn _impl_f(g: impl Fn(u8, u8) -> u8) -> impl Fn() -> u8 { || 1 }
                      unsafe { _impl_f(g) }
                    })"},
      {.item = "fn f<T: Into<Vec<Vec<u8>>>, const N: usize = 3>(m: Map<K, Vec<u8>>) -> "
               "Vec<Vec<u8>> where Vec<Vec<T>>: Sized {}",
       .expect =
           R"(#[inline(always)] fn f<T: Into<Vec<Vec<u8>>> , const N: usize>(m: Map<K, Vec<u8>>) -> Vec<Vec<u8>>
                    where Vec<Vec<T>>: Sized {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      unsafe fn _impl_f<T: Into<Vec<Vec<u8>>> , const N: usize>(m: Map<K, Vec<u8>>) -> Vec<Vec<u8>>
                      where Vec<Vec<T>>: Sized {}
                      unsafe { _impl_f:: <T, N>(m) }
                    })"},
      {.item = "fn f<T>() -> <T as Tr>::Out where T: Tr<Out = [u8; 1 >> 2]> {}",
       .expect = R"(#[inline(always)] fn f<T>() -> <T as Tr>::Out where T: Tr<Out = [u8; 1 >> 2]> {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      unsafe fn _impl_f<T>() -> <T as Tr>::Out where T: Tr<Out = [u8; 1 >> 2]> {}
                      unsafe { _impl_f:: <T>() }
                    })"},
      {.item = "impl<T: A<B<C>>> X for Y<Z<T>> where T: Fn(u8) -> Box<dyn A> { fn f(&self) -> impl "
               "Fn() -> u8 { g } }",
       .expect = R"(impl<T: A<B<C>>> X for Y<Z<T>> where T: Fn(u8) -> Box<dyn A> {
                      #[inline(always)] fn f(&self) -> impl Fn() -> u8 {
                        use X as _;
                        trait __ImplF__<T: A<B<C>> > where T: Fn(u8) -> Box<dyn A> {
                          unsafe fn _impl_f(&self) -> impl Fn() -> u8;
                        }
                        impl<T: A<B<C>> > __ImplF__<T> for Y<Z<T>> where T: Fn(u8) -> Box<dyn A> {
                          #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f(&self) -> impl Fn() -> u8 { g }
                        }
                        unsafe { <Self as __ImplF__<T> > ::_impl_f(self) }
                      }
                    })"},
      // A brace group after `name!` is a macro call's arguments; after the never type, the body.
      {.item = "fn f(x: Word!{}) -> Word!{} where Word!{}: Copy { x }",
       .expect = R"(#[inline(always)] fn f(x: Word!{}) -> Word!{} where Word!{}: Copy {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      unsafe fn _impl_f(x: Word!{}) -> Word!{} where Word!{}: Copy { x }
                      unsafe { _impl_f(x) }
                    })"},
      {.item = "fn f() -> ! { loop {} }", .expect = R"(#[inline(always)] fn f() -> ! {
                      #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                      unsafe fn _impl_f() -> ! { loop {} }
                      unsafe { _impl_f() }
                    })"},
      {.item = "impl Fn() -> u8 for S { fn f() {} }", .expect = R"(impl Fn() -> u8 for S {
                      #[inline(always)] fn f() {
                        use Fn as _;
                        trait __ImplF__ { unsafe fn _impl_f(); }
                        impl __ImplF__ for S { #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_f() {} }
                        unsafe { <Self as __ImplF__> ::_impl_f() }
                      }
                    })"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Expansion e =
        expand(Entry::TargetFeature, kAvx2, "mod m { " + std::string(c.item) + " struct After; }");
    EXPECT_EQ(e.text(), normalize("mod m { " + std::string(c.expect) + " struct After; }"));
  }
}

// Macro fragments arrive as invisible groups (`$l:lifetime` as `'a` in one): a lifetime stays a
// lifetime in generic parameters, impl generics and receivers, and a pattern or visibility is read
// inside its group. The printer shows an invisible group as its contents.
TEST(Items, MacroFragmentsAreLookedThrough) {
  using syntax::Builder;
  using syntax::Delim;
  auto fragment = [](Builder& b, auto&& contents) { b.group(Delim::None, contents); };
  auto lifetime = [&](Builder& b) { fragment(b, [&] { b.punct('\'', true).ident("a"); }); };
  syntax::Lexed attr = syntax::lex(kAvx2);

  // $v fn q<$l, T>($p: &$l T) -> &$l T $b   with $v = pub, $p = mut x, $b = { x }
  Builder f;
  fragment(f, [&] { f.ident("pub"); });
  f.ident("fn").ident("q").punct('<');
  lifetime(f);
  f.punct(',').ident("T").punct('>').paren([&] {
    fragment(f, [&] { f.ident("mut").ident("x"); });
    f.punct(':').punct('&');
    lifetime(f);
    f.ident("T");
  });
  f.punct('-', true).punct('>').punct('&');
  lifetime(f);
  f.ident("T");
  fragment(f, [&] { f.brace([&] { f.ident("x"); }); });
  EXPECT_EQ(syntax::print(expand_target_feature(attr.tokens, f.buffer())),
            normalize(R"(#[inline(always)] pub fn q<'a, T>(x: &'a T) -> &'a T {
                           #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                           unsafe fn _impl_q<'a, T>(mut x: &'a T) -> &'a T { x }
                           unsafe { _impl_q:: <T>(x) }
                         })"));

  // impl<$l> W<$l> { fn get(&$l self) {} }
  Builder m;
  m.ident("impl").punct('<');
  lifetime(m);
  m.punct('>').ident("W").punct('<');
  lifetime(m);
  m.punct('>').brace([&] {
    m.ident("fn").ident("get").paren([&] {
      m.punct('&');
      lifetime(m);
      m.ident("self");
    });
    m.brace([] {});
  });
  EXPECT_EQ(syntax::print(expand_target_feature(attr.tokens, m.buffer())),
            normalize(R"(impl<'a> W<'a> {
                           #[inline(always)] fn get(&'a self) {
                             trait __ImplGet__<'a> { unsafe fn _impl_get(&'a self); }
                             impl<'a> __ImplGet__<'a> for W<'a> {
                               #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
                               unsafe fn _impl_get(&'a self) {}
                             }
                             unsafe { <Self as __ImplGet__<'a> > ::_impl_get(self) }
                           }
                         })"));
}

// An item that macros hand on to one another may arrive in several invisible groups, one inside
// the other: it is rewritten as the bare item is, however deep (the innermost group that encloses
// exactly the item is looked into at once).
TEST(Items, ItemsInNestedInvisibleGroupsAreRewritten) {
  using syntax::Builder;
  using syntax::Delim;
  syntax::Lexed attr = syntax::lex(kAvx2);
  auto wrapped = [](int depth, Builder& b) {
    auto item = [&b] { b.ident("fn").ident("f").paren([] {}).brace([] {}); };
    auto wrap = [&](auto& self, int left) -> void {
      if (left == 0) return item();
      b.group(Delim::None, [&] { self(self, left - 1); });
    };
    wrap(wrap, depth);
  };
  Builder bare;
  wrapped(0, bare);
  const std::string rewritten = syntax::print(expand_target_feature(attr.tokens, bare.buffer()));
  EXPECT_NE(rewritten.find("unsafe fn _impl_f"), std::string::npos) << rewritten;
  for (int depth : {1, 2, 3, 100}) {
    SCOPED_TRACE(depth);
    Builder b;
    wrapped(depth, b);
    EXPECT_EQ(syntax::print(expand_target_feature(attr.tokens, b.buffer())), rewritten);
  }
}

// A generic parameter whose name is a group (no valid program has one) is copied as a whole tree,
// so the output stays balanced.
TEST(Items, GenericParametersNamedByGroupsKeepTheOutputBalanced) {
  // The second item has a type parameter after the group, so copying must also resume at the right
  // token once the group ends.
  for (std::string_view item : {"fn f<()>() {}", "fn f<[u8], T>() {}"}) {
    SCOPED_TRACE(item);
    Expansion e = expand(Entry::TargetFeature, kAvx2, item);
    for (uint32_t i = 0; i < e.out.size(); ++i) {
      const syntax::Token& t = e.out[i];
      if (t.kind == syntax::TokenKind::Open || t.kind == syntax::TokenKind::Close) {
        // Asserted first because the next line indexes with it. Partners must name each other: if
        // the token at 4 gives 7, the token at 7 must give 4.
        ASSERT_LT(t.partner, e.out.size());
        EXPECT_EQ(e.out[t.partner].partner, i);
      }
    }
    EXPECT_EQ(normalize(e.text()), e.text());
  }
}

}  // namespace
}  // namespace utf::test
