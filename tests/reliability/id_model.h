// An independent model of how discovery hands out device ids, written from
// the id rules alone (not from the library's table code):
//   - every added device gets nextId, which then grows by 1; within one
//     enumeration the ids follow the member order;
//   - a device keeps its id while its path opens at every refresh;
//   - a refresh first drops every listed device whose path does not open;
//     when the device with the newest id is dropped, nextId falls back to one
//     above the largest id that remains; when none remains, to 0; any other
//     drop leaves a gap;
//   - at most 127 devices are listed; further paths are ignored;
//   - a path is matched byte for byte (letter case counts);
//   - a path longer than 255 characters is never listed.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

class IdModel {
  public:
    static constexpr size_t CAPACITY = 127;
    static constexpr size_t LONGEST_PATH = 255;

    // The prune pass: `opens` tells, for each listed path in ascending id
    // order, whether its open succeeds now.
    void Prune(const std::function<bool(const std::string&)>& opens) {
        std::vector<std::pair<int, std::string>> listed;
        for (auto& entry : byPath_) listed.push_back({entry.second, entry.first});
        std::sort(listed.begin(), listed.end());
        bool newestDropped = false;
        for (auto& device : listed) {
            if (opens(device.second)) continue;
            if (device.first == nextId_ - 1) newestDropped = true;
            byPath_.erase(device.second);
        }
        if (byPath_.empty()) {
            nextId_ = 0;
        } else if (newestDropped) {
            nextId_ = Largest() + 1;
        }
    }

    // One interface of the enumeration whose path opened.
    void Enumerated(const std::string& path) {
        if (byPath_.count(path) != 0 || byPath_.size() >= CAPACITY || path.size() > LONGEST_PATH) return;
        byPath_[path] = nextId_++;
    }

    bool Empty() const { return byPath_.empty(); }
    bool Lists(const std::string& path) const { return byPath_.count(path) != 0; }
    int NextId() const { return nextId_; }

    // Ids in ascending order, as Multi_Init reports them.
    std::vector<int> Ids() const {
        std::vector<int> ids;
        for (auto& entry : byPath_) ids.push_back(entry.second);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::map<int, std::string> Paths() const {
        std::map<int, std::string> paths;
        for (auto& entry : byPath_) paths[entry.second] = entry.first;
        return paths;
    }

    void Load(const std::map<int, std::string>& paths, int nextId) {
        byPath_.clear();
        for (auto& entry : paths) byPath_[entry.second] = entry.first;
        nextId_ = nextId;
    }

  private:
    int Largest() const {
        int largest = -1;
        for (auto& entry : byPath_) largest = std::max(largest, entry.second);
        return largest;
    }

    std::map<std::string, int> byPath_;
    int nextId_ = 0;
};
