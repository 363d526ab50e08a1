// Naming a device by its interface path: the parts of a path that a person
// reads (vendor and product ids, the instance), and the rule by which
// --device picks one device.
#pragma once

#include <stddef.h>

#include <string>
#include <vector>

namespace qvcli {

// The parts of an interface path of the form
//   \\?\usb#vid_1234&pid_5678#SN0042#{77f49320-16ef-11d2-ad51-006097b514dd}
// vid and pid: the four hex digits after vid_ and pid_ in the segment that
// names them (in lower case); instance: the segment after it, which is the
// device's serial number when it has one (else one the system makes up,
// such as 6&2a5f7b&0&1), as the path writes it. Each is empty when the path
// has no such part.
struct PathParts {
    std::string vid;
    std::string pid;
    std::string instance;
};
PathParts PartsOf(const std::string& path);

// The indexes in `paths` of the paths that `text` names, letter case
// aside: the path equal to it (byte for byte first), or else the path whose
// whole instance it is, or else every path whose instance holds it. One index names a device; none or several do
// not. The vendor and product ids and the class are left out of the match:
// they are alike for every unit, so a part of them would name whichever
// unit happens to be plugged.
std::vector<size_t> FindPaths(const std::vector<std::string>& paths, const std::string& text);

}  // namespace qvcli
