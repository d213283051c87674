#[cfg(all(target_feature = "avx2", not(test)))]
pub fn crlf() {}
