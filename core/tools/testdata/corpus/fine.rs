// Code the compiler accepts.
pub fn add(a: u32, b: u32) -> u32 {
    a + b
}

impl Clone for Unit {
    fn clone(&self) -> Self {
        Unit
    }
}

pub struct Unit;
