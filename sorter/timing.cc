// The sorter's clock and its report line: elapsed time as HH:MM:SS and words per second.
//
// The time text is taken from the time of day, as the DOS program took it. The rate is
// taken from the monotonic clock to the nanosecond: a rebuild often lasts a few
// hundredths of a second, where the time of day's hundredths would make the rate 0 (a
// run within one hundredth) or off by a third, and the monotonic clock is not moved by
// midnight or by a change of the system's time.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/dosproc.h"
#include "sorter/lexorder.h"

double Time_Of_Day() {
  int h = 0, m = 0, s = 0, c = 0;
  Dos_Get_Time(h, m, s, c);
  return ((static_cast<double>(h) * 3600 + static_cast<double>(m) * 60) +
          static_cast<double>(s)) + static_cast<double>(c) / 100;
}

Text Two_Digits(const Text& s) {
  if (s.Len > 2) return Copy_Text(s, s.Len - 1, 2);
  if (s.Len == 1) return Text_Of("0") + s;
  return s;
}

// The integer part of x as a 32-bit number. Values outside the 32-bit range wrap, as
// they would in 32-bit arithmetic, instead of being undefined.
static int32_t Trunc32(double x) {
  double i = std::trunc(x);
  if (!std::isfinite(i)) return 0;
  if (i >= -2147483648.0 && i < 2147483648.0) return static_cast<int32_t>(i);
  double w = std::fmod(i, 4294967296.0);
  if (w < 0) w += 4294967296.0;
  return static_cast<int32_t>(static_cast<uint32_t>(w));
}

Text Format_Elapsed(double t) {
  double minutes = std::trunc(t / 60);
  double hours = std::trunc(t / 3600);
  Text sec = Two_Digits(Long_To_Text(Trunc32(t - minutes * 60)));
  Text min = Two_Digits(Long_To_Text(Trunc32(minutes - hours * 60)));
  Text hrs = Two_Digits(Long_To_Text(Trunc32(t / 3600)));
  return hrs + static_cast<uint8_t>(':') + min + static_cast<uint8_t>(':') + sec;
}

double Elapsed_Since(double start) {
  double d = Time_Of_Day() - start;
  if (d < 0) d += 86400;  // the clock passed midnight during the run
  return d;
}

double Fine_Clock() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double Rate_Seconds(double start) {
  struct timespec step;
  double least = clock_getres(CLOCK_MONOTONIC, &step) == 0
                     ? static_cast<double>(step.tv_sec) + static_cast<double>(step.tv_nsec) / 1e9
                     : 1e-9;
  return std::max(Fine_Clock() - start, std::max(least, 1e-9));
}

Text Real_Text(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return Text_Of(buf);
}

Text Report_Line(int32_t words, double for_text, double for_rate) {
  double rate = for_rate > 0 ? static_cast<double>(words) / for_rate : 0.0;
  return Text_Of("\r \xFE ") + Long_To_Text(words) + Text_Of(" words processed in ") +
         Format_Elapsed(for_text) + Text_Of(" (") + Real_Text(rate) + Text_Of(" words/sec)");
}
