const A: [&str; 6] = ["plain", "esc\n\t\\\"\u{1F600}\x41", r"raw", r#"raw "with" hash"#, "multi
line \
   continued", "größe"];
const B: &[u8] = b"bytes\x00\xff";
const C: &[u8] = br##"raw bytes "#"##;
const D: &core::ffi::CStr = c"c string";
const E: char = '\'';
const F: u8 = b'\\';
const G: [f64; 5] = [1.0, 2.5e-3, 1e10f64, 0.5f32 as f64, 1_000.000_1];
const H: [u32; 4] = [0x1F_u32, 0o17, 0b1010_1010, 42u32];
const I: char = '\u{10FFFF}';
fn range() { let _ = 1..2; let _ = 1.max(2); let _ = 'a'..='z'; }
