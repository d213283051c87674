// Impl blocks and modules under the attribute: rejections, item order, errors standing in an
// item's place, nesting, and the `for_target_feature` selection of a specialised copy.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "messages.h"
#include "support.h"
#include "syntax/literal.h"
#include "syntax/printer.h"

namespace utf::test {
namespace {

constexpr std::string_view kAvx2 = "\"avx2\"";

// A message as the compile-error output writes it: a string literal, quotes escaped.
std::string in_quotes(Str message) { return std::string(sv(syntax::quote_string(message))); }
const std::string kUnsupported = in_quotes(msg::kUnsupported);
const std::string kConstMethod = in_quotes(msg::kUnsupportedConstMethod);
const std::string kMisplaced = in_quotes(msg::kMisplacedMarker);
const std::string kVariadic = in_quotes(msg::kUnsupportedVariadic);
const std::string kBogus = in_quotes(concat(
    {msg::kUnsupportedAttribute, "#[bogus]", msg::kAttributeInstead, msg::kAttributeOnCaller}));
// The refusal of an attribute of this crate, shown as `shown`, on an item that an expansion of
// `entry` (the attribute as its messages name it) already rewrites.
std::string stacked(std::string_view shown, Str entry = msg::kStackedTargetFeature) {
  return in_quotes(concat(
      {msg::kStackedAttribute, str(shown), msg::kStackedInside, entry, msg::kStackedInstead}));
}

// The local trait of the method NAME, a lower-case letter: `__ImplNAME__` in upper case.
std::string local_trait(const std::string& n) {
  return "__Impl" + std::string(1, static_cast<char>(n[0] - 'a' + 'A')) + "__";
}

// The rewrite of `fn NAME() {}` inside `impl S`, or inside `impl TRAIT for S`.
std::string method(std::string_view name, std::string_view trait = "") {
  std::string n(name);
  std::string use = trait.empty() ? "" : "use " + std::string(trait) + " as _; ";
  return "#[inline(always)] fn " + n + "() { " + use + "trait " + local_trait(n) +
         " { unsafe fn _impl_" + n + "(); } impl " + local_trait(n) +
         " for S { #[target_feature(enable = " + std::string(kAvx2) +
         ")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_" + n + "() {} } unsafe { <Self as " +
         local_trait(n) + "> ::_impl_" + n + "() } }";
}

// The rewrite of a free `fn NAME() {}` under `features`.
std::string free_fn(std::string_view name, std::string_view features = kAvx2) {
  std::string n(name);
  return "#[inline(always)] fn " + n + "() { #[target_feature(enable = " + std::string(features) +
         ")] #[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_" + n + "() {} unsafe { _impl_" + n +
         "() } }";
}

TEST(Impl, DefaultAndUnsafeImplsAreRejected) {
  struct Case {
    std::string_view item;
    std::string expect;
  };
  const std::string default_impl = in_quotes(msg::kUnsupportedDefaultImpl);
  const std::string unsafe_impl = in_quotes(msg::kUnsupportedUnsafeImpl);
  const std::string default_fn = in_quotes(msg::kUnsupportedDefaultFn);
  const Case cases[] = {
      {.item = "default impl S {}", .expect = default_impl + " @ 1:1"},
      {.item = "#[a] unsafe impl Send for S {}", .expect = unsafe_impl + " @ 1:6"},
      {.item = "#[a] default unsafe impl S {}", .expect = default_impl + " @ 1:6"},
      {.item = "unsafe impl S { default fn f() {} }", .expect = unsafe_impl + " @ 1:1"},
      // A `default fn` discards the impl block and the methods already rewritten.
      {.item = "impl S { fn a() {} fn b() {} default fn c() {} }",
       .expect = default_fn + " @ 1:30"},
      {.item = "impl S { fn a((x, y): u8) {} default unsafe fn b() {} }",
       .expect = default_fn + " @ 1:30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Expansion e = expand(Entry::TargetFeature, kAvx2, c.item);
    EXPECT_EQ(e.errors(), c.expect);
    EXPECT_EQ(e.out.size(), 10u) << e.text();
  }
  // Every `default fn` is reported, each at its keyword.
  Expansion two = expand(Entry::TargetFeature, kAvx2,
                         "impl S { default fn a() {} fn b() {} default fn c() {} }");
  EXPECT_EQ(two.errors(), default_fn + " @ 1:10 | " + default_fn + " @ 1:38");
  EXPECT_EQ(two.out.size(), 20u) << two.text();
}

TEST(Impl, FunctionlessImplsComeOutUnchanged) {
  for (std::string_view item : {
           "impl S {}",
           "#[a] impl<T> !Send for S<T> where T: Copy { #![allow(x)] const C: u8 = 1; type T = u8; "
           "m! {} n!(); fn f(); unsafe fn g(&self); }",
           "impl<'a, T: Fn() -> u8> Tr<'a> for &'a [T] where T: Copy, { fn f(x: u8) -> u8; }",
       }) {
    SCOPED_TRACE(item);
    expect_unchanged(expand(Entry::TargetFeature, kAvx2, item));
  }
}

TEST(Impl, MethodsAreRewrittenInPlaceAndOtherItemsKept) {
  Expansion e = expand(Entry::TargetFeature, kAvx2,
                       "#[cfg(x)] impl Tr for S { #![allow(y)] const A: u8 = 1; fn f() {} "
                       "type T = u8; m!(); fn g(); fn h() {} }");
  EXPECT_EQ(e.text(), normalize("#[cfg(x)] impl Tr for S { #![allow(y)] const A: u8 = 1; " +
                                method("f", "Tr") + " type T = u8; m!(); fn g(); " +
                                method("h", "Tr") + " }"));

  // Each method gets its own copy of the generics and the where clause.
  Expansion g =
      expand(Entry::TargetFeature, kAvx2, "impl<T> S<T> where T: Copy { fn a() {} fn b() {} }");
  auto generic = [](std::string n) {
    return "#[inline(always)] fn " + n + "() { trait " + local_trait(n) +
           "<T> where T: Copy { unsafe fn _impl_" + n + "(); } impl<T> " + local_trait(n) +
           "<T> for S<T> where T: Copy { #[target_feature(enable = \"avx2\")] "
           "#[deny(unsafe_op_in_unsafe_fn)] unsafe fn _impl_" +
           n + "() {} } unsafe { <Self as " + local_trait(n) + "<T> > ::_impl_" + n + "() } }";
  };
  EXPECT_EQ(g.text(),
            normalize("impl<T> S<T> where T: Copy { " + generic("a") + " " + generic("b") + " }"));
}

TEST(Impl, AMethodErrorStandsInItsPlace) {
  Expansion e = expand(Entry::TargetFeature, kAvx2,
                       "impl S { fn a(x: u8, ...) {} fn b() {} const fn c(&self) {} }");
  EXPECT_EQ(e.text(), normalize("impl S { ::core::compile_error!{" + kVariadic + "} " +
                                method("b") + " ::core::compile_error!{" + kConstMethod + "} }"));
  EXPECT_EQ(e.errors(), kVariadic + " @ 1:22 | " + kConstMethod + " @ 1:40");
  // A marker on an item of an impl block stands where no module copy reads it.
  Expansion marked = expand(Entry::TargetFeature, kAvx2,
                            "impl S { #[for_target_feature(\"a\")] const C: u8 = 1; type T = u8; "
                            "#[for_target_feature(\"a\")] unsafe fn f() {} }");
  EXPECT_EQ(marked.text(),
            normalize("impl S { ::core::compile_error!{" + kMisplaced +
                      "} type T = u8; ::core::compile_error!{" + kMisplaced + "} }"));
  EXPECT_EQ(marked.errors(), kMisplaced + " @ 1:10 | " + kMisplaced + " @ 1:67");
}

// `text` printed without spaces: fragments are compared regardless of the spacing of
// punctuation. A fragment must lex (balanced delimiters), or it would match anything.
std::string compact(std::string_view text) {
  std::string source(text);
  syntax::Lexed lexed = syntax::lex(source);
  EXPECT_FALSE(lexed.error.has_value()) << text;
  std::string out = syntax::print(lexed.tokens);
  std::erase(out, ' ');
  return out;
}

TEST(Impl, ElidedLifetimesOfTheHeaderBecomeParameters) {
  Expansion e = expand(Entry::TargetFeature, kAvx2,
                       "impl Add<&F> for &F { type Output = F; fn add(self, o: &F) -> Self::Output "
                       "{ F } }");
  EXPECT_EQ(e.text(), normalize(R"(impl Add<&F> for &F { type Output = F;
      #[inline(always)] fn add(self, o: &F) -> Self::Output {
        use Add as _;
        trait __ImplAdd__<'__elided_0, '__elided_1> {
          unsafe fn _impl_add(self, o: &F) -> < &'__elided_1 F as Add<&'__elided_0 F> > ::Output;
        }
        impl<'__elided_0, '__elided_1> __ImplAdd__<'__elided_0, '__elided_1> for &'__elided_1 F {
          #[target_feature(enable = "avx2")] #[deny(unsafe_op_in_unsafe_fn)]
          unsafe fn _impl_add(self, o: &F) -> <Self as Add<&'__elided_0 F> > ::Output { F }
        }
        unsafe { <Self as __ImplAdd__<'_, '_> > ::_impl_add(self, o) }
      } })"));

  // Named: `&` without a lifetime and `'_`; left alone: the elisions of `Fn(..)` sugar and
  // function pointers (with their outputs), array lengths and const blocks.
  const std::string_view items[] = {
      "impl<'a> Tr for ([&u8; 2 & 3], &mut &'a u8, *const (&u8,), S<{ &1 }>) { fn f() {} }",
      "impl Tr<fn(&u8) -> &u8> for Box<dyn Fn(&u8) -> &u8 + '_> { fn f() {} }",
      "impl Tr<&dyn for<'x> FnMut(&'x u8, &u8) -> &'x u8> for &&u8 { fn f() {} }",
  };
  const std::string_view headers[] = {
      "impl<'__elided_0, '__elided_1, '__elided_2, 'a> __ImplF__<'__elided_0, '__elided_1, "
      "'__elided_2, 'a> for ([&'__elided_0 u8; 2 & 3], &'__elided_1 mut &'a u8, "
      "*const (&'__elided_2 u8,), S<{ &1 }>)",
      "impl<'__elided_0> __ImplF__<'__elided_0> for Box<dyn Fn(&u8) -> &u8 + '__elided_0>",
      "impl<'__elided_0, '__elided_1, '__elided_2> __ImplF__<'__elided_0, '__elided_1, "
      "'__elided_2> for &'__elided_1 &'__elided_2 u8",
  };
  for (size_t i = 0; i < std::size(items); ++i) {
    SCOPED_TRACE(items[i]);
    std::string text = compact(expand(Entry::TargetFeature, kAvx2, items[i]).text());
    EXPECT_NE(text.find(compact(headers[i])), std::string::npos) << text;
  }
}

// The local trait's declaration says the self type where the signature says `Self` (except for a
// trait object) and `<Type as Trait>::X` for `Self::X`, or `<Type>::X` in an expression or an
// inherent impl; the local impl says `<Self as Trait>::X`. A `use<..>` bound gains the trait's
// lifetimes, and in the declaration `Self`.
TEST(Impl, TheLocalTraitSaysWhatSelfMeans) {
  struct Case {
    std::string_view item;
    std::string_view declaration;     // the local trait's method
    std::string_view implementation;  // the local impl's function, without its body
  };
  const Case cases[] = {
      {.item = "impl Tr<Self> for S { type A = u8; fn f(&self, o: Self) -> Self::A {} }",
       .declaration = "unsafe fn _impl_f(&self, o: S) -> <S as Tr<S> >::A;",
       .implementation = "unsafe fn _impl_f(&self, o: Self) -> <Self as Tr<Self> >::A"},
      {.item = "impl Tr for S { type A = u8; fn f() -> [Self::A; Self::N] {} }",
       .declaration = "unsafe fn _impl_f() -> [<S as Tr>::A; <S>::N];",
       .implementation = "unsafe fn _impl_f() -> [<Self as Tr>::A; Self::N]"},
      // A type the impl does not define is a supertrait's: it stays for the supertrait.
      {.item = "impl Tr for S { type A = u8; fn f(a: Self::A) -> Self::B {} }",
       .declaration = "trait __ImplF__: Tr + ::core::marker::Sized { unsafe fn _impl_f(a: <S as "
                      "Tr>::A) -> Self::B; }",
       .implementation = "unsafe fn _impl_f(a: <Self as Tr>::A) -> Self::B"},
      {.item = "impl<T> S<T> { fn f(x: V<{ Self::N }>) -> Self::A {} }",
       .declaration = "unsafe fn _impl_f(x: V<{ <S<T> >::N }>) -> <S<T> >::A;",
       .implementation = "unsafe fn _impl_f(x: V<{ Self::N }>) -> <Self>::A"},
      {.item = "impl Tr for dyn Other + Send { type A = u8; fn f(&self, o: &Self) -> Box<Self::A> "
               "{} }",
       .declaration = "unsafe fn _impl_f(&self, o: &Self) -> Box<<Self as Tr>::A>;",
       .implementation = "unsafe fn _impl_f(&self, o: &Self) -> Box<<Self as Tr>::A>"},
      {.item = "impl<T> S<T> where Self: Copy { fn f<U: Into<Self>>(u: U) where Self: Default {} }",
       .declaration =
           "trait __ImplF__<T> where S<T>: Copy { unsafe fn _impl_f<U: Into<S<T> > >(u: U) "
           "where S<T>: Default; } impl<T> __ImplF__<T> for S<T> where Self: Copy",
       .implementation = "unsafe fn _impl_f<U: Into<Self> >(u: U) where Self: Default"},
      {.item =
           "impl<'a, 'b> Tr for W<'a, 'b> { fn f<T>(&self, t: T) -> impl Sized + use<'a, T> {} }",
       .declaration = "unsafe fn _impl_f<T>(&self, t: T) -> impl Sized + use<'a, T, 'b, Self>;",
       .implementation = "unsafe fn _impl_f<T>(&self, t: T) -> impl Sized + use<'a, T, 'b>"},
      {.item = "impl Tr for W<'_> { fn f(&self) -> impl Sized + use<> + Copy {} }",
       .declaration = "unsafe fn _impl_f(&self) -> impl Sized + use<'__elided_0, Self> + Copy;",
       .implementation = "unsafe fn _impl_f(&self) -> impl Sized + use<'__elided_0> + Copy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Expansion e = expand(Entry::TargetFeature, kAvx2, c.item);
    EXPECT_EQ(e.errors(), "");
    std::string text = compact(e.text());
    EXPECT_NE(text.find(compact(c.declaration)), std::string::npos) << text;
    EXPECT_NE(text.find(compact(c.implementation)), std::string::npos) << text;
  }
}

// A reference `&'lt Type` of the impl header implies `Type: 'lt` in the impl; the local trait and
// impl, which lack that header, state it after the impl's own predicates. Left out: lifetimes the
// local trait cannot name (a `for<..>` binder's), types that outlive every lifetime, and trait
// objects, whose object lifetime would change when written alone.
TEST(Impl, TheHeadersImpliedBoundsAreStated) {
  struct Case {
    std::string_view item;
    std::string_view where;  // of the local trait, and of the local impl unless `impl_where`
    std::string_view impl_where = "";
  };
  const Case cases[] = {
      {.item = "impl<'a, K, V> Extend<(&'a K, &'a mut V)> for M<K, V> where K: Copy { fn f() {} }",
       .where = "where K: Copy, K: 'a, V: 'a"},
      {.item = "impl<'a, T> Tr<&T, &'_ [T]> for &'a mut &S<T> { fn f() {} }",
       .where = "where T: '__elided_0, [T]: '__elided_1, &'__elided_2 S<T>: 'a, S<T>: '__elided_2"},
      {.item = "impl<'a, T> Tr<&'a Self, fn(&'a T), &'static str> for W<T> where { fn f() {} }",
       .where = "where W<T>: 'a, T: 'a",
       .impl_where = "where Self: 'a, T: 'a"},
      {.item = "impl<'a, T> Tr<&'a dyn X<T>, &'a (dyn X<T> + 'a), for<'b> fn(&'b T), &'a u8, &'a "
               "m!(T)> for &'a [T; 2] where T: Copy, { fn f() {} }",
       .where = "where T: Copy, m!(T): 'a, [T; 2]: 'a"},
      {.item = "impl<'a> Tr<&'a Self, &u8> for S { fn f() {} }", .where = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Expansion e = expand(Entry::TargetFeature, kAvx2, c.item);
    EXPECT_EQ(e.errors(), "");
    const std::string text = compact(e.text());
    // The headers of the local trait and of the local impl, up to their bodies.
    const size_t trait_at = text.find("trait__ImplF__");
    const size_t impl_at = text.find("impl", text.find("_impl_f();"));
    const std::string trait = text.substr(trait_at, text.find('{', trait_at) - trait_at);
    const std::string impl = text.substr(impl_at, text.find('{', impl_at) - impl_at);
    const std::string where = c.where.empty() ? "" : compact(c.where);
    const std::string impl_where = c.impl_where.empty() ? where : compact(c.impl_where);
    EXPECT_TRUE(trait.ends_with(where) && impl.ends_with(impl_where)) << text;
    if (where.empty()) {
      EXPECT_EQ(text.find("where"), std::string::npos) << text;
    }
  }
}

// The arguments of a macro call are the macro's input: `Self` in them is not the self type, and
// `&` in them names no lifetime.
TEST(Impl, MacroArgumentsStayAsWritten) {
  Expansion e =
      expand(Entry::TargetFeature, kAvx2,
             "impl<'a, T> Tr<m![&], m!(&'a T), m!{Self}> for S<T> { fn f(_: Token![Self], "
             "_: m!(&u8)) -> Self::Out where Self: m!{Self} {} }");
  EXPECT_EQ(e.errors(), "");
  std::string text = compact(e.text());
  const std::string_view fragments[] = {
      "trait__ImplF__<'a,T>:Tr<m![&],m!(&'aT),m!{Self}>+::core::marker::Sized{",
      "unsafefn_impl_f(__arg_0__:Token![Self],__arg_1__:m!(&u8))->Self::OutwhereS<T>:m!{Self};",
      "impl<'a,T>__ImplF__<'a,T>forS<T>{",
  };
  for (std::string_view f : fragments)
    EXPECT_NE(text.find(f), std::string::npos) << f << "\n" << text;
}

// A `Self::X` in the impl's own trait arguments is a cycle the compiler rejects; the rewrite must
// still end (a fuzz input once recursed without end here).
TEST(Impl, SelfPathsInTheTraitsArgumentsStayAsWritten) {
  Expansion e = expand(Entry::TargetFeature, kAvx2,
                       "impl Tr<Self::X> for S { type X = u8; fn f(&self) -> Self::X { 0 } }");
  EXPECT_EQ(e.errors(), "");
  EXPECT_NE(compact(e.text()).find("-><SasTr<Self::X>>::X;"), std::string::npos) << e.text();
}

// The impl's trait is a supertrait of the local trait when a `Self::X` type resolves only through
// it: one of a supertrait in the signature, or one in the body. `Sized` comes with it unless the
// self type is unsized by its syntax, and also alone where the declaration keeps `Self`.
TEST(Impl, SupertraitsWhereOnlyTheTraitResolvesSelfTypes) {
  struct Case {
    std::string_view item;
    std::string_view header;  // the local trait up to its body
  };
  const Case cases[] = {
      {.item = "impl DoubleEndedIterator for I { fn next_back(&mut self) -> Option<Self::Item> { "
               "None } }",
       .header = "trait __ImplNextBack__: DoubleEndedIterator + ::core::marker::Sized"},
      {.item = "impl Tr for [u8; 4] { type A = u8; fn f(&self) -> u8 { let x: Self::A = 1; x } }",
       .header = "trait __ImplF__: Tr + ::core::marker::Sized"},
      {.item = "impl Tr for S { fn f(&self) -> u8 { Self::Out::new() } }",
       .header = "trait __ImplF__: Tr + ::core::marker::Sized"},
      {.item = "impl Tr for str { fn f(&self) -> u8 { let x: Self::A = 1; x } }",
       .header = "trait __ImplF__: Tr"},
      {.item = "impl Tr for [u8] { fn f(&self) -> Self::B { g() } }",
       .header = "trait __ImplF__: Tr"},
      {.item = "impl Tr for (dyn A + Send) { fn f(&self) -> Self::B { g() } }",
       .header = "trait __ImplF__: Tr"},
      {.item = "impl<T: Copy + ?Sized> Tr for T { fn f(&self) -> Self::B { g() } }",
       .header = "trait __ImplF__<T: Copy + ?Sized>: Tr"},
      {.item = "impl<T, U> Tr<U> for T where U: Copy, T: ?Sized { fn f(&self) -> Self::B { g() } }",
       .header = "trait __ImplF__<T, U>: Tr<U> where U: Copy, T: ?Sized"},
      {.item = "impl<T: ?Sized> DerefMut for NoDrop<T> { fn deref_mut(&mut self) -> &mut "
               "Self::Target { &mut self.0 } }",
       .header = "trait __ImplDerefMut__<T: ?Sized>: DerefMut"},
      {.item = "impl<T: Copy, U: ?Sized> Tr for W<T> { fn f(&self) -> Self::B { g() } }",
       .header = "trait __ImplF__<T: Copy, U: ?Sized>: Tr + ::core::marker::Sized"},
      {.item = "impl<'a> Tr<&'a Self, &Self> for S { fn f(&self) -> Self::B { g() } }",
       .header =
           "trait __ImplF__<'__elided_0, 'a>: Tr<&'a S, &'__elided_0 S> + ::core::marker::Sized"},
      // A generic own type may be bounded by `Self`, which only the supertrait's `Self` meets.
      {.item = "impl<'a> Lend for W<'a> { type Item<'b> = &'b u8 where Self: 'b; fn f(&self) -> "
               "Self::Item<'_> { g() } }",
       .header = "trait __ImplF__<'a>: Lend + ::core::marker::Sized { unsafe fn _impl_f(&self) -> "
                 "Self::Item<'_>; }"},
      {.item = "impl Lend for P { type Item<'b> = u8; fn f(&self) -> Self::Item<'_> { g() } }",
       .header = "trait __ImplF__ { unsafe fn _impl_f(&self) -> <P as Lend>::Item<'_>; }"},
      // A self type with lifetimes and further parameters may imply bounds (`T: 'a`) that only the
      // local impl's header proves: the declaration keeps `Self` in the method's bounds, with
      // `Sized` for `Fn() -> Option<Self>`; the types of parameters and result imply them.
      {.item = "impl<'a, T> Iterator for SD<'a, T> { type Item = &'a T; fn fold<B, F>(self, f: F) "
               "-> B where F: FnMut(B, Self::Item) -> B { g() } }",
       .header = "trait __ImplFold__<'a, T>: Iterator + ::core::marker::Sized { unsafe fn "
                 "_impl_fold<B, F>(self, f: F) -> B where F: FnMut(B, Self::Item) -> B; }"},
      {.item = "impl<T> Tr for W<'_, T> { fn f<F: Fn(&Self)>(&self, f: F) -> Option<Self> where "
               "Self: Clone { g() } }",
       .header = "trait __ImplF__<'__elided_0, T>: ::core::marker::Sized { unsafe fn _impl_f<F: "
                 "Fn(&Self)>(&self, f: F) -> Option<W<'__elided_0, T> > where Self: Clone; }"},
      {.item = "impl<'a, T> W<'a, T> { fn f(self, o: &Self) -> Peekable<Self> { g() } }",
       .header = "trait __ImplF__<'a, T> { unsafe fn _impl_f(self, o: &W<'a, T>) -> "
                 "Peekable<W<'a, T> >; }"},
      {.item = "impl<'a, T: ?Sized> W<'a, T> { fn f<F: Fn(&Self)>(&self, f: F) {} }",
       .header =
           "trait __ImplF__<'a, T: ?Sized> { unsafe fn _impl_f<F: Fn(&Self)>(&self, f: F); }"},
      {.item = "impl<'a, 'b> W<'a, 'b> { fn f<F: Fn(Self)>(f: F) {} }",
       .header = "trait __ImplF__<'a, 'b>: ::core::marker::Sized { unsafe fn _impl_f<F: "
                 "Fn(Self)>(f: F); }"},
      {.item = "impl<'a> Tr for W<'a> { type A = u8; fn f(o: Self) -> Self::A {} }",
       .header = "trait __ImplF__<'a> { unsafe fn _impl_f(o: W<'a>) -> <W<'a> as Tr>::A; }"},
      // Values, by the naming conventions, and an own type in the signature need no supertrait.
      {.item = "impl Tr for S { type A = u8; fn f(&self) -> Self::A { Self::new(Self::MAX, "
               "Self::B2) } }",
       .header = "trait __ImplF__ { unsafe fn _impl_f(&self) -> <S as Tr>::A; }"},
      // A reference in the method's bounds needs `T: 'a`, which the self type implies for the
      // impl block but the declaration does not see.
      {.item = "impl<'a, K, Q: ?Sized> KoR<'a, K, Q> { fn own(self) -> K where K: From<&'a Q> { "
               "g() } }",
       .header = "trait __ImplOwn__<'a, K, Q: ?Sized> { unsafe fn _impl_own(self) -> K where K: "
                 "From<&'a Q>, Q: 'a; }"},
      {.item = "impl<'a, T> W<'a, T> { fn f<F: Fn(&'a mut T)>(&self, f: F) {} }",
       .header = "trait __ImplF__<'a, T> { unsafe fn _impl_f<F: Fn(&'a mut T)>(&self, f: F) where "
                 "T: 'a; }"},
      // Capitals name a type where the impl declares one, or the syntax shows one; a constant or
      // function the impl declares stays a value, whatever its case.
      {.item = "impl Tr for S { type V128 = u8; fn f(&self) -> u8 { let x: Self::V128 = 1; x } }",
       .header = "trait __ImplF__: Tr + ::core::marker::Sized"},
      {.item = "impl Tr for S { fn f(&self) -> u8 { Self::ID::new() } }",
       .header = "trait __ImplF__: Tr + ::core::marker::Sized"},
      {.item = "impl Tr for S { fn f(&self) -> u64 { 1 as Self::ID } }",
       .header = "trait __ImplF__: Tr + ::core::marker::Sized"},
      {.item = "impl Tr for S { fn f(&self) -> u8 { g::<Self::ID>() } }",
       .header = "trait __ImplF__: Tr + ::core::marker::Sized"},
      {.item = "impl Tr for S { const Out: u8 = 1; fn f(&self) -> u8 { Self::Out + "
               "Self::new::<u8>() } }",
       .header = "trait __ImplF__ { unsafe fn _impl_f(&self) -> u8; }"},
      // `<Self>::X` is `Self::X`, in the body and in the signature.
      {.item = "impl Tr for S { fn f(&self) -> u8 { <Self>::Out::new() } }",
       .header = "trait __ImplF__: Tr + ::core::marker::Sized"},
      {.item = "impl Iterator for I { type Item = u8; fn next(&mut self) -> Option<<Self>::Item> { "
               "None } }",
       .header = "trait __ImplNext__ { unsafe fn _impl_next(&mut self) -> Option<<I as "
                 "Iterator>::Item>; }"},
      {.item = "impl Add for F { type Output = F; fn add(self, o: F) -> <Self>::Output { o } }",
       .header = "trait __ImplAdd__ { unsafe fn _impl_add(self, o: F) -> <F as Add>::Output; }"},
      // A macro call may write a `Self::X` type: in the signature always, in the body unless
      // it is a standard macro, whose input is read with the body.
      {.item = "impl Add for F { type Output = F; fn add(self, o: F) -> out!() { o } }",
       .header = "trait __ImplAdd__: Add + ::core::marker::Sized"},
      {.item = "impl Tr for S { fn f(&self) -> u8 { let x: out!() = 1; x } }",
       .header = "trait __ImplF__: Tr + ::core::marker::Sized"},
      {.item = "impl Tr for S { fn f(&self) -> u8 { assert!(true); ::std::println!(); 1 } }",
       .header = "trait __ImplF__ { unsafe fn _impl_f(&self) -> u8; }"},
      {.item = "impl Tr for S { fn f(&self) -> u8 { assert_eq!(Self::Out::X, 1); 1 } }",
       .header = "trait __ImplF__: Tr + ::core::marker::Sized"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    Expansion e = expand(Entry::TargetFeature, kAvx2, c.item);
    EXPECT_EQ(e.errors(), "");
    std::string text = compact(e.text());
    // Up to the body's opening brace, so that a header is not a prefix of a longer one.
    std::string header = compact(c.header);
    if (header.find('{') == std::string::npos) header += '{';
    EXPECT_NE(text.find(header), std::string::npos) << text;
    // No lint is allowed, which a crate's `forbid` would reject.
    EXPECT_EQ(text.find("allow"), std::string::npos) << text;
  }
}

TEST(Module, ModulesAreRewrittenAtAnyDepth) {
  for (std::string_view item : {"mod m;", "mod m {}", "#[a] pub unsafe mod m { #![allow(x)] }",
                                "mod m { struct S; mod n { const C: u8 = 1; mod o; } }"}) {
    SCOPED_TRACE(item);
    expect_unchanged(expand(Entry::TargetFeature, kAvx2, item));
  }
  Expansion e = expand(Entry::TargetFeature, kAvx2,
                       "pub mod a { #![allow(x)] struct S; fn f() {} mod b { mod c { fn g() {} } "
                       "impl S { fn h() {} } } }");
  EXPECT_EQ(e.text(),
            normalize("pub mod a { #![allow(x)] struct S; " + free_fn("f") + " mod b { mod c { " +
                      free_fn("g") + " } impl S { " + method("h") + " } } }"));
}

TEST(Module, AnItemErrorStandsInItsPlace) {
  // A rejected function, unparsable nested bodies and a marker outside a specialised copy.
  Expansion e = expand(Entry::TargetFeature, kAvx2,
                       "mod m {\n"
                       "  #[bogus] fn a() {}\n"
                       "  struct S;\n"
                       "  mod n { fn }\n"
                       "  impl S { fn }\n"
                       "  #[for_target_feature(\"avx2\")] fn b() {}\n"
                       "  #[for_target_feature(\"avx2\")] struct T;\n"
                       "  fn c() {}\n"
                       "}");
  const std::string rejected = "::core::compile_error!{" + kBogus + "}";
  const std::string misplaced = "::core::compile_error!{" + kMisplaced + "}";
  const std::string unparsed =
      "::core::compile_error!{\"unexpected end of input, expected identifier\"}";
  EXPECT_EQ(e.text(), normalize("mod m { " + rejected + " struct S; " + unparsed + " " + unparsed +
                                " " + misplaced + " " + misplaced + " " + free_fn("c") + " }"));
  EXPECT_EQ(e.errors(), kBogus +
                            " @ 2:3 | \"unexpected end of input, expected identifier\" @ 4:14 |"
                            " \"unexpected end of input, expected identifier\" @ 5:15 | " +
                            kMisplaced + " @ 6:3 | " + kMisplaced + " @ 7:3");
}

// An attribute of this crate on an impl block or module that the rewrite reaches would wrap the
// wrappers: it is rejected at its `#`, as on a function, and only that item becomes the error.
TEST(Module, StackedAttributesAreRejectedAtTheAttribute) {
  struct Case {
    std::string_view item;
    std::string expect;
  };
  const Case cases[] = {
      {.item = "mod m { #[unsafe_target_feature(\"sse2\")] impl S { fn f() {} } }",
       .expect = stacked("#[unsafe_target_feature(...)]") + " @ 1:9"},
      {.item = "mod m { mod n { #[a] #[utf::unsafe_target_feature(\"sse2\")] mod o {} } }",
       .expect = stacked("#[utf::unsafe_target_feature(...)]") + " @ 1:22"},
      {.item = "mod m { #[::unsafe_target_feature::unsafe_target_feature_specialize(\"a\")] "
               "mod n {} }",
       .expect =
           stacked("#[::unsafe_target_feature::unsafe_target_feature_specialize(...)]") + " @ 1:9"},
      {.item = "mod m { #[r#unsafe_target_feature(\"sse2\")] mod n; }",
       .expect = stacked("#[r#unsafe_target_feature(...)]") + " @ 1:9"},
      {.item = "mod m { mod n { #![unsafe_target_feature(\"sse2\")] } }",
       .expect = stacked("#![unsafe_target_feature(...)]") + " @ 1:17"},
      {.item = "mod m { #[cfg_attr(all(), inline, utf::unsafe_target_feature(\"a\"))] mod n {} }",
       .expect = stacked("#[cfg_attr(...)]") + " @ 1:9"},
      {.item =
           "mod m { #[cfg_attr(all(), cfg_attr(x, unsafe_target_feature_specialize))] impl S {} }",
       .expect = stacked("#[cfg_attr(...)]") + " @ 1:9"},
      // The attribute stacked on the annotated item itself.
      {.item = "#[unsafe_target_feature(\"avx2\")] impl S {}",
       .expect = stacked("#[unsafe_target_feature(...)]") + " @ 1:1"},
      // Functions reject it as any other attribute; an `unsafe fn` only gains both features.
      {.item = "mod m { #[unsafe_target_feature(\"sse2\")] fn f() {} }",
       .expect = in_quotes(concat({msg::kUnsupportedAttribute, "#[unsafe_target_feature(...)]",
                                   msg::kAttributeInstead, msg::kAttributeOneFeatureSet})) +
                 " @ 1:9"},
      {.item = "mod m { #[unsafe_target_feature(\"sse2\")] unsafe fn f() {} }", .expect = ""},
      // Other paths, a condition that merely has the name, and other items stay as they are.
      {.item = "mod m { #[unsafe_target_feature::other] #[x(unsafe_target_feature)] mod n {} }",
       .expect = ""},
      {.item = "mod m { #[cfg_attr(unsafe_target_feature, inline)] #[unsafe_target_feature::x] "
               "impl S {} }",
       .expect = ""},
      {.item = "mod m { #[unsafe_target_feature(\"sse2\")] struct S; }", .expect = ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(expand(Entry::TargetFeature, kAvx2, c.item).errors(), c.expect);
  }
  // The rest of the module is emitted around the error.
  Expansion e = expand(Entry::TargetFeature, kAvx2,
                       "mod m { #[unsafe_target_feature(\"sse2\")] mod n { fn g() {} } fn f() {} "
                       "}");
  const std::string rejected =
      "::core::compile_error!{" + stacked("#[unsafe_target_feature(...)]") + "}";
  EXPECT_EQ(e.text(), normalize("mod m { " + rejected + " " + free_fn("f") + " }"));
  // Under specialization the attribute on the module itself replaces all copies; the message
  // names the specializing attribute, also for a module nested in a copy.
  const std::string specializing =
      stacked("#[unsafe_target_feature(...)]", msg::kStackedSpecialize);
  Expansion s = expand(Entry::Specialize, "\"sse2\", \"avx2\"",
                       "#[unsafe_target_feature(\"fma\")] mod m { fn f() {} }");
  EXPECT_EQ(s.text(), normalize("::core::compile_error!{" + specializing + "}"));
  EXPECT_EQ(s.errors(), specializing + " @ 1:1");
  Expansion nested =
      expand(Entry::Specialize, "\"sse2\"", "mod m { #[unsafe_target_feature(\"fma\")] mod n {} }");
  EXPECT_EQ(nested.errors(), specializing + " @ 1:9");
}

// `depth` modules, each on its own line, nested around `fn f() {}`.
std::string nest(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "mod m {\n";
  s += "fn f() {}";
  for (int i = 0; i < depth; ++i) s += "}";
  return s;
}

TEST(Module, DeepNestingIsReportedInsteadOfRecursing) {
  struct Case {
    int depth;
    std::string expect;  // errors at any depth
  };
  // The outermost module is at depth 0; one nested inside 256 others is the last one rewritten.
  const std::string too_deep = in_quotes(msg::kNestedTooDeeply);
  const Case cases[] = {
      {.depth = 200, .expect = ""},
      {.depth = 257, .expect = ""},
      {.depth = 258, .expect = too_deep + " @ 258:1"},
      {.depth = 300, .expect = too_deep + " @ 258:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    Expansion e = expand(Entry::TargetFeature, kAvx2, nest(c.depth));
    EXPECT_EQ(e.errors(), c.expect);
    bool rewritten = e.text().find("_impl_f") != std::string::npos;
    EXPECT_EQ(rewritten, c.expect.empty());
  }
}

struct FilterCase {
  std::string_view features;  // the specialisation argument
  std::string_view body;      // of `mod m { ... }`
  std::string expect;         // the copy
};

void check_filter(const FilterCase& c) {
  SCOPED_TRACE(std::string(c.features) + " on " + std::string(c.body));
  Expansion e = expand(Entry::Specialize, c.features, "mod m { " + std::string(c.body) + " }");
  EXPECT_EQ(e.text(), normalize(c.expect));
}

TEST(Module, MarkersSelectTheItemsOfACopy) {
  const FilterCase cases[] = {
      {.features = "\"avx2\", \"sse2\"",
       .body = "#[for_target_feature(\"avx2\")] struct A; #[for_target_feature(\"sse2\")] struct "
               "B; struct C;",
       .expect = "mod m_avx2 { struct A; struct C; } mod m_sse2 { struct B; struct C; }"},
      // Several markers: kept only if all are named, then all are removed; other attributes stay.
      {.features = "\"avx512ifma,avx2\", \"sse2\"",
       .body = "#[a] #[for_target_feature(\"avx512ifma\")] #[b] #[for_target_feature(\"avx2\")] "
               "#[c] struct D; "
               "#[for_target_feature(\"avx512ifma\")] #[for_target_feature(\"sse2\")] struct E;",
       .expect = "mod m_avx512ifma_avx2 { #[a] #[b] #[c] struct D; } mod m_sse2 {}"},
      // Whole-text, case-sensitive comparison of the marker's value with the pieces of the filter.
      {.features = "\"avx2,fma\", \"AVX2\"",
       .body = "#[for_target_feature(\"AVX2\")] struct A; #[for_target_feature(\"fma\")] struct D; "
               "#[for_target_feature(\"\\x61vx2\")] struct E; #[for_target_feature(r\"avx2\")] "
               "struct F;",
       .expect = "mod m_avx2_fma { struct D; struct E; struct F; } mod m_AVX2 { struct A; }"},
      // The empty feature set filters on one empty piece.
      {.features = "\"\", \"avx2\"",
       .body = "#[for_target_feature(\"avx2\")] struct A; #[for_target_feature(\"\")] struct B; "
               "struct C;",
       .expect = "mod m_ { struct B; struct C; } mod m_avx2 { struct A; struct C; }"},
      // Pieces are matched as written even where the copy name replaces characters.
      {.features = "\"sse4.1\"",
       .body = "#[for_target_feature(\"sse4.1\")] struct A; struct B;",
       .expect = "mod m_sse4_1 { struct A; struct B; }"},
      // Other forms of the path and delimiters still make a marker.
      {.features = "\"avx2\", \"sse2\"",
       .body =
           "#[::for_target_feature(\"avx2\")] struct A; #[for_target_feature[\"sse2\"]] struct B; "
           "#[for_target_feature{\"avx2\"}] struct C;",
       .expect = "mod m_avx2 { struct A; struct C; } mod m_sse2 { struct B; }"},
      // Not markers: they neither select nor drop, and stay on their items.
      {.features = "\"sse2\"",
       .body = "#[r#for_target_feature(\"avx2\")] struct C; #[a::for_target_feature(\"avx2\")] "
               "struct D;",
       .expect = "mod m_sse2 { #[r#for_target_feature(\"avx2\")] struct C; "
                 "#[a::for_target_feature(\"avx2\")] struct D; }"},
      // The marker's name without its parentheses: an error, each one.
      {.features = "\"sse2\"",
       .body = "#[for_target_feature = \"avx2\"] struct A; #[for_target_feature] struct B;",
       .expect = "::core::compile_error!{" + in_quotes(msg::kMarkerForm) +
                 "} ::core::compile_error!{" + in_quotes(msg::kMarkerForm) + "}"},
      // A kept function or impl block is rewritten; markers inside it or in a nested module
      // stand where no copy reads them: each is an error in its item's place.
      {.features = "\"avx2\"",
       .body = "#[for_target_feature(\"avx2\")] fn f() {} #[for_target_feature(\"avx2\")] unsafe "
               "fn g() {} "
               "#[for_target_feature(\"avx2\")] impl S { #[for_target_feature(\"sse2\")] const C: "
               "u8 = 1; } "
               "#[for_target_feature(\"avx2\")] mod n { #[for_target_feature(\"sse2\")] struct N; "
               "struct O; }",
       .expect = "mod m_avx2 { " + free_fn("f") +
                 " #[target_feature(enable = \"avx2\")] unsafe fn g() {} "
                 "impl S { ::core::compile_error!{" +
                 kMisplaced +
                 "} } "
                 "mod n { ::core::compile_error!{" +
                 kMisplaced + "} struct O; } }"},
      // Every marker of an item is read, also in a copy that drops it at an earlier one.
      {.features = "\"avx2\", \"sse2\"",
       .body = "#[for_target_feature(\"sse2\")] #[for_target_feature(x)] struct A; struct B;",
       .expect = "::core::compile_error!{" + in_quotes(msg::kExpectedStringLiteral) +
                 "} ::core::compile_error!{" + in_quotes(msg::kExpectedStringLiteral) + "}"},
      // An inner marker-like attribute is no marker; the function then rejects it.
      {.features = "\"avx2\"",
       .body = "fn f() { #![for_target_feature(\"sse2\")] }",
       .expect = "mod m_avx2 { ::core::compile_error!{" +
                 in_quotes(concat({msg::kUnsupportedAttribute, "#![for_target_feature(...)]",
                                   msg::kAttributeInstead, msg::kAttributeOnCaller})) +
                 "} }"},
  };
  for (const FilterCase& c : cases) check_filter(c);
}

TEST(Module, AMisspelledMarkerIsAnErrorThatNamesTheMarker) {
  // Within two edits of the marker's name, as one identifier: each one is reported, at its name.
  Expansion e = expand(Entry::Specialize, "\"sse2\"",
                       "mod m { #[for_target_featrue(\"sse2\")] struct A; "
                       "#[for_target_features(\"sse2\")] #[fortarget_feature] struct B; "
                       "#[target_feature(enable = \"x\")] #[for_target(\"x\")] struct C; "
                       "#[a::for_target_featrue] struct D; }");
  auto misspelled = [](std::string_view name) {
    return in_quotes(concat({msg::kUnknownMarker, str(name), msg::kDidYouMeanMarker}));
  };
  EXPECT_EQ(e.errors(), misspelled("for_target_featrue") + " @ 1:11 | " +
                            misspelled("for_target_features") + " @ 1:51 | " +
                            misspelled("fortarget_feature") + " @ 1:82");
  EXPECT_EQ(e.out.size(), 30u) << e.text();
  // Without a copy nothing is read as a marker.
  EXPECT_EQ(expand(Entry::TargetFeature, kAvx2, "mod m { #[for_target_featrue(\"a\")] struct A; }")
                .errors(),
            "");
}

TEST(Module, MarkerArgumentErrorsReplaceTheCopy) {
  struct Case {
    std::string_view marker;
    std::string expect;
  };
  const std::string expected = in_quotes(msg::kExpectedStringLiteral);
  const std::string unexpected = in_quotes(msg::kUnexpectedToken);
  // The marker's `#` is at column 31; its group opens at 51.
  const Case cases[] = {
      {.marker = "#[for_target_feature()]",
       .expect = "\"unexpected end of input, expected string literal\" @ 1:52"},
      {.marker = "#[for_target_feature(x)]", .expect = expected + " @ 1:52"},
      {.marker = "#[for_target_feature(1)]", .expect = expected + " @ 1:52"},
      {.marker = "#[for_target_feature(b\"a\")]", .expect = expected + " @ 1:52"},
      {.marker = "#[for_target_feature((\"a\"))]", .expect = expected + " @ 1:52"},
      {.marker = "#[for_target_feature(\"a\" x)]", .expect = unexpected + " @ 1:56"},
      {.marker = "#[for_target_feature(\"a\" (x))]", .expect = unexpected + " @ 1:56"},
      {.marker = "#[for_target_feature(\"a\",)]", .expect = unexpected + " @ 1:55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    // The error at the third item discards the first two.
    Expansion e = expand(Entry::Specialize, kAvx2,
                         "#[x] pub mod simd { fn a() {} " + std::string(c.marker) + " struct S; }");
    EXPECT_EQ(e.errors(), c.expect);
    EXPECT_EQ(e.out.size(), 10u) << e.text();
  }
}

TEST(Module, RawTokenItemsAreAnErrorOnlyUnderAFilter) {
  const std::string_view modules[] = {
      "#[x] pub mod m { struct S; fn f(); fn g(); }",
      "pub(crate) unsafe mod m { #[for_target_feature(\"sse2\")] fn f(); }",
  };
  for (std::string_view m : modules) {
    SCOPED_TRACE(m);
    Expansion copy = expand(Entry::Specialize, kAvx2, m);
    // Once, at the module.
    EXPECT_EQ(copy.errors(), in_quotes(msg::kSpecializedBodiless) + " @ 1:1");
    EXPECT_EQ(copy.out.size(), 10u) << copy.text();
  }
  expect_unchanged(expand(Entry::TargetFeature, kAvx2, modules[0]));
  // Without a copy a marker is no marker: it stands where none is read.
  EXPECT_EQ(expand(Entry::TargetFeature, kAvx2, modules[1]).errors(), kMisplaced + " @ 1:27");
  // A nested module has no filter.
  EXPECT_EQ(expand(Entry::Specialize, kAvx2, "mod m { mod n { fn f(); } }").text(),
            normalize("mod m_avx2 { mod n { fn f(); } }"));
}

}  // namespace
}  // namespace utf::test
