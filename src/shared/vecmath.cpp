// Vector math on vec3 and 3x3 rotation matrices.
#include <cmath>

#include "shared/shared.h"

namespace {

// Does arithmetic on vec3 and rotation matrices, from scaling and products to turning a point
// about an axis. Functions such as VectorMA and CrossProduct build the full result before storing
// it, so their output may be one of the inputs. RotatePointAroundVector rests on the others:
// PerpendicularVector and CrossProduct give it a basis and R_ConcatRotations joins the matrices.
constexpr double pi = 3.14159265358979323846;

double degrees_to_radians(double degrees) { return degrees * (pi / 180.0); }

}  // namespace

void VectorMA(const vec3& a, float scale, const vec3& b, vec3& out) {
    out = vec3{a.x + scale * b.x, a.y + scale * b.y, a.z + scale * b.z};
}

void VectorScale(const vec3& in, float scale, vec3& out) { out = vec3{in.x * scale, in.y * scale, in.z * scale}; }

float VectorLength(const vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float VectorNormalize(vec3& v) {
    float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    // A zero vector is left as it is and returns 0, which avoids dividing by zero; (3, 4, 0)
    // becomes about (0.6, 0.8, 0) and returns 5.
    if (squared == 0) return 0;
    float length = std::sqrt(squared);
    float inverse = 1.0f / length;
    v = vec3{v.x * inverse, v.y * inverse, v.z * inverse};
    return length;
}

int VectorCompare(const vec3& a, const vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z ? 1 : 0; }

void CrossProduct(const vec3& a, const vec3& b, vec3& out) {
    out = vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float _DotProduct(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void _VectorSubtract(const vec3& a, const vec3& b, vec3& out) { out = a - b; }

void AddPointToBounds(const vec3& point, vec3& mins, vec3& maxs) {
    for (int axis = 0; axis < 3; axis++) {
        // Two separate tests, not an else: in an inverted starting box the first point has to set
        // both ends.
        if (point[axis] < mins[axis]) mins[axis] = point[axis];
        if (point[axis] > maxs[axis]) maxs[axis] = point[axis];
    }
}

float anglemod(float angle) {
    // The integer step count taken modulo 65536; done in floating point so
    // that huge or non-finite angles cannot overflow an integer conversion.
    double steps = std::trunc(double(angle) * (65536.0 / 360.0));
    if (!std::isfinite(steps)) return 0;
    double wrapped = std::fmod(steps, 65536.0);
    // fmod keeps the sign: -90 gives -16384 steps, which become 49152 and so 270 degrees.
    if (wrapped < 0) wrapped += 65536.0;
    return float((360.0 / 65536.0) * wrapped);
}

void AngleVectors(const vec3& angles, vec3* forward, vec3* right, vec3* up) {
    float yaw = float(degrees_to_radians(angles[1]));
    float pitch = float(degrees_to_radians(angles[0]));
    float roll = float(degrees_to_radians(angles[2]));
    float sy = std::sin(yaw), cy = std::cos(yaw);
    float sp = std::sin(pitch), cp = std::cos(pitch);
    float sr = std::sin(roll), cr = std::cos(roll);

    // Angles are degrees in the order pitch, yaw, roll; all zero gives forward (1, 0, 0), right
    // (0, -1, 0) and up (0, 0, 1), and positive pitch looks down.
    if (forward) *forward = vec3{cp * cy, cp * sy, -sp};
    if (right) *right = vec3{-sr * sp * cy + cr * sy, -sr * sp * sy - cr * cy, -sr * cp};
    if (up) *up = vec3{cr * sp * cy + sr * sy, cr * sp * sy - sr * cy, cr * cp};
}

void ProjectPointOnPlane(vec3& out, const vec3& point, const vec3& normal) {
    // The normal need not be of unit length: its squared length divides once.
    float inverse = 1.0f / DotProduct(normal, normal);
    float d = DotProduct(normal, point) * inverse;
    out = vec3{point.x - d * normal.x, point.y - d * normal.y, point.z - d * normal.z};
}

void PerpendicularVector(vec3& out, const vec3& src) {
    // The axis along which src is shortest is the furthest from parallel.
    int axis = 0;
    float smallest = 1.0f;
    for (int i = 0; i < 3; i++) {
        if (std::fabs(src[i]) < smallest) {
            axis = i;
            smallest = std::fabs(src[i]);
        }
    }
    vec3 unit{};
    unit[axis] = 1.0f;
    ProjectPointOnPlane(out, unit, src);
    VectorNormalize(out);
}

void R_ConcatRotations(const float a[3][3], const float b[3][3], float out[3][3]) {
    // out must not be a or b, whose elements are still being read while it fills.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            out[row][col] = a[row][0] * b[0][col] + a[row][1] * b[1][col] + a[row][2] * b[2][col];
}

void RotatePointAroundVector(vec3& out, const vec3& axis, const vec3& point, float degrees) {
    vec3 vf = axis;
    vec3 vr;
    PerpendicularVector(vr, vf);
    vec3 vup;
    CrossProduct(vr, vf, vup);

    float m[3][3], mt[3][3];
    for (int i = 0; i < 3; i++) {
        m[i][0] = vr[i];
        m[i][1] = vup[i];
        m[i][2] = vf[i];
    }
    // The transpose undoes m only while its columns are orthonormal, so axis must have unit
    // length.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) mt[i][j] = m[j][i];

    double theta = degrees_to_radians(degrees);
    float c = float(std::cos(theta)), s = float(std::sin(theta));
    float z[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};

    float mz[3][3], r[3][3];
    R_ConcatRotations(m, z, mz);
    // This is m * z * mt: into the basis, a turn about its third axis, and back out. With axis (0,
    // 0, 1) and 90 degrees, (1, 0, 0) goes to (0, 1, 0).
    R_ConcatRotations(mz, mt, r);

    vec3 rotated;
    for (int i = 0; i < 3; i++) rotated[i] = r[i][0] * point.x + r[i][1] * point.y + r[i][2] * point.z;
    out = rotated;
}
