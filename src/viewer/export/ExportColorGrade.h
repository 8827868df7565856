#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

class ColorCube;

// The export's LUT grade of whole frames through a memo of recent colours: a frame of video
// repeats most of its colours, and so do consecutive frames, so a colour graded once is looked
// up afterwards instead of interpolated again. Each pixel gets exactly what the cube gives it
// (the grade is a function of the pixel's 32 bits); only the work changes.
//
// One per thread (the memo is not shared); the cube itself is shared.
class ExportColorGrade
{
  public:
    explicit ExportColorGrade(std::shared_ptr<const ColorCube> cube);

    // Grades `picture` (ARGB32_Premultiplied) at full strength, in place.
    void apply(QImage &picture);

  private:
    struct Entry {
        uint32_t key;
        uint32_t value;
    };
    std::shared_ptr<const ColorCube> m_cube;
    std::vector<Entry> m_memo;
    QImage m_misses; // one row of the colours a row could not find, graded together
    std::vector<int> m_missAt;
};
