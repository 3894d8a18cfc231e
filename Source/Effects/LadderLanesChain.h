// The ladder's arithmetic over one vector of lanes, for LadderLanes.cpp
// alone, which includes it once per vector width: inside a namespace that
// gives that width's vector of doubles D, the floats F of as many lanes,
// its operations (set1, add, sub, mul, fmadd, fmsub, fnmadd, load, clip,
// floats) and, in LADDER_LANES_OP, the attributes that compile them for its
// instruction sets. No include guard, on purpose.
//
// Operation for operation the arithmetic of the one-voice loops
// (FilterMoogSI.cpp), so every width rounds as they do; what differs
// between the widths is only in the operations.

// A ladder state and a control step's coefficients, one lane per filter.
struct Chain
{
    D s0, s1, s2, s3, w, dc;
};
struct Coefs
{
    D k1, k2, k2p2, k2p3, k2p4, a1, a2, a3, fbk2, fbDc, fbw, c2, c3, q;
};

// LadderCoefs, lane for lane.
LADDER_LANES_OP Coefs coefs(const double* k1In, const double* k2In, D fb)
{
    Coefs c;
    const D one = set1(1.0);
    c.k1 = load(k1In);
    c.k2 = load(k2In);
    c.fbk2 = mul(fb, c.k2);
    c.fbDc = mul(set1(DcRate), fb);
    c.fbw = mul(set1(DcKeep), fb);
    c.k2p2 = mul(c.k2, c.k2);
    c.k2p3 = mul(c.k2p2, c.k2);
    c.k2p4 = mul(c.k2p3, c.k2);
    const D pass = sub(one, c.k1);
    c.a3 = mul(c.k2, pass);
    c.a2 = mul(c.k2p2, pass);
    c.a1 = mul(c.k2p3, pass);
    c.c2 = mul(c.fbk2, c.k2);
    c.c3 = mul(c.fbk2, c.k2p2);
    c.q = add(mul(c.fbk2, c.k2p3), c.k1);
    return c;
}

// One frame of every lane: the ladder output (s3, or y2 with two poles) as
// floats.
template <bool FourPoles>
LADDER_LANES_OP F frame(Chain& st, const Coefs& k, D in)
{
    const D u = fmadd(in, set1(0.125), st.w);
    const D dcHeld = fmadd(set1(DcKeep), st.dc, mul(in, set1(DcIn)));
    const D wHeld = fnmadd(set1(DcBoth), st.dc, mul(in, set1(DcWIn)));
    const D r1 = fmsub(k.k2, u, mul(k.k1, st.s0));
    const D r2 = fmadd(k.k2p2, u, fmsub(k.a3, st.s0, mul(k.k1, st.s1)));
    const D r3 = add(fmadd(k.a2, st.s0, mul(k.a3, st.s1)), fmsub(k.k2p3, u, mul(k.k1, st.s2)));
    const D r4 = add(fmadd(k.k2p4, u, mul(k.a1, st.s0)), fmadd(k.a2, st.s1, mul(k.a3, st.s2)));
    const D y1 = fnmadd(k.fbk2, st.s3, r1);
    const D y2 = fnmadd(k.c2, st.s3, r2);
    const D y3 = fnmadd(k.c3, st.s3, r3);
    const D c = clip(fnmadd(k.q, st.s3, r4));
    st.dc = fnmadd(k.fbDc, st.s3, dcHeld);
    st.w = fnmadd(k.fbw, st.s3, wHeld);
    st.s0 = y1;
    st.s1 = y2;
    st.s2 = y3;
    st.s3 = fnmadd(mul(set1(ClipCubic), c), mul(c, c), c);
    return floats(FourPoles ? st.s3 : y2);
}
