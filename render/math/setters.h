// setters.h -- writing whole matrices of sixteen scalars: the translations,
// scales and turns every frame of the maths starts from, into the scratch
// operands a and b. Internal to render/math.
//
// A turn about an axis by t is written with the cosine and sine of t as the
// products expect them (points are row vectors): about z it takes x toward y.
#pragma once
#include <cmath>

#include "render/math/math.h"

// m11 .. m44 = v11 .. v44, row by row.
#define KMX_SET16(m, v11, v12, v13, v14, v21, v22, v23, v24, v31, v32, v33, v34, v41, v42, v43, v44) \
    (m##11 = (v11), m##12 = (v12), m##13 = (v13), m##14 = (v14), m##21 = (v21), m##22 = (v22),   \
     m##23 = (v23), m##24 = (v24), m##31 = (v31), m##32 = (v32), m##33 = (v33), m##34 = (v34),   \
     m##41 = (v41), m##42 = (v42), m##43 = (v43), m##44 = (v44))

// d = s, all sixteen scalars.
#define KMX_COPY16(d, s)                                                                     \
    (d##11 = s##11, d##12 = s##12, d##13 = s##13, d##14 = s##14, d##21 = s##21, d##22 = s##22, \
     d##23 = s##23, d##24 = s##24, d##31 = s##31, d##32 = s##32, d##33 = s##33, d##34 = s##34, \
     d##41 = s##41, d##42 = s##42, d##43 = s##43, d##44 = s##44)

namespace kmx::setters {

inline void atrans(float x, float y, float z) { KMX_SET16(a, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1); }
inline void btrans(float x, float y, float z) { KMX_SET16(b, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1); }
inline void bdiag(float x, float y, float z) { KMX_SET16(b, x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1); }

inline void azrot(float t) {
    const float ct = std::cos(t), st = std::sin(t);
    KMX_SET16(a, ct, -st, 0, 0, st, ct, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}
inline void bzrot(float t) {
    const float ct = std::cos(t), st = std::sin(t);
    KMX_SET16(b, ct, -st, 0, 0, st, ct, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}
inline void byrot(float t) {
    const float ct = std::cos(t), st = std::sin(t);
    KMX_SET16(b, ct, 0, st, 0, 0, 1, 0, 0, -st, 0, ct, 0, 0, 0, 0, 1);
}
inline void bxrot(float t) {
    const float ct = std::cos(t), st = std::sin(t);
    KMX_SET16(b, 1, 0, 0, 0, 0, ct, -st, 0, 0, st, ct, 0, 0, 0, 0, 1);
}

}  // namespace kmx::setters
