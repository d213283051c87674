pub fn plain(a: u8) -> u8 {
    a
}
#[target_feature(enable = "avx2")]
fn refused() -> u8 {
    1
}
mod has_file_module {
    mod elsewhere;
    pub fn kept(x: u8) -> u8 {
        x
    }
}
mod refused_inside {
    #[target_feature(enable = "avx2")]
    fn c() {}
    impl S {
        fn m(&self) {}
    }
}
macro_rules! make {
    ($($t:ty),*) => { $( impl Tr for $t { fn f(x: u8) -> u8 { x } } )* };
    ($name:ident) => { pub fn $name(x: u32) -> u32 { x } };
    (method $name:ident) => { fn $name(&self) {} };
    (const $name:ident) => { const fn $name() {} };
}
#[cfg(test)]
mod tests {
    #[test]
    fn t() {}
}
