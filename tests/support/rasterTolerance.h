// How closely pictures drawn by the two drawing backends are held to what
// the tests measure. Cairo antialiases shapes; wine's GDI+ (the Windows
// build under test) does not, so an edge lands on whole pixels at each scale
// and a picture drawn at 200 % and reduced to 100 % differs more from the
// 100 % one: the looks of the scale test measure 1.1..1.75 (mean of 255) and
// 0.3..1.05 % of pixels over 64 there, against 0.4..0.9 and 0.07..0.3 % with
// cairo. Both stay far below what a scale left out gives (3 or more).
#pragma once

#ifdef _WIN32
constexpr double kReducedPictureMeanLimit = 2.5, kReducedPictureShareLimit = 0.015;
#else
constexpr double kReducedPictureMeanLimit = 1.5, kReducedPictureShareLimit = 0.005;
#endif
