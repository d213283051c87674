"sse2" impl Tr<Self::X> for S { type X = u8; fn f(&self) -> Self::X { 0 } }
