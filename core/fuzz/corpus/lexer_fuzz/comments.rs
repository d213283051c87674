/* block /* nested */ comment */
/** outer block doc */
fn f() {
    //! inner line doc
    /*! inner block doc */
    // plain comment with \r and "quotes"
    let x = 1; /* trailing */ let y = x/2/*c*/+1;
    x <<= 2; y >>= 1; let z = x != y && x <= y || !(x >= y);
    let p = &&x; let q = *p ^ 3 | 4 % 5;
}
