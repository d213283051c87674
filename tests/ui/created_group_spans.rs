// A function body that opens with inner attributes is rebuilt as a group the attribute creates,
// with the body's own span: the compiler's messages about the body's end point at its closing
// brace, here where a borrowed local is dropped, in a free function, in a method and in a
// specialized module's copy.
use unsafe_target_feature::{unsafe_target_feature, unsafe_target_feature_specialize};

#[unsafe_target_feature("avx2")]
fn keep(out: &mut Vec<&'static u32>) {
    #![allow(unused_mut)]
    let x = 1;
    out.push(&x);
}

pub struct S;

#[unsafe_target_feature("avx2")]
impl S {
    pub fn keep(&self, out: &mut Vec<&'static u32>) {
        #![allow(unused_mut)]
        let x = 1;
        out.push(&x);
    }
}

#[unsafe_target_feature_specialize("avx2")]
mod copies {
    pub fn keep(out: &mut Vec<&'static u32>) {
        #![allow(unused_mut)]
        let x = 1;
        out.push(&x);
    }
}

fn main() {
    let _ = (keep, S::keep, copies_avx2::keep);
}
