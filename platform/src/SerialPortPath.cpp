#include "platform/SerialPortPath.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <vector>

#include "platform/Text.h"

namespace vxplatform {

std::string serialDevicePath(std::string_view portName) {
    if (!portName.empty() && portName.front() == '/') return std::string(portName);
    return "/dev/" + std::string(portName);
}

std::string serialPortPath(std::string_view locator) {
    const std::vector<std::string> pieces = splitFields(locator, ':');
    if (pieces.size() != 2 || pieces[0] != "serial" || pieces[1].empty()) return {};
    return serialDevicePath(pieces[1]);
}

std::string serialPortIdentity(std::string_view locator) {
    const std::string path = serialPortPath(locator);
    struct stat file {};
    if (path.empty() || ::stat(path.c_str(), &file) != 0) return {};
    // The device the node names, whatever names or links lead to it and
    // whatever is done to the node (its mode, owner or change time).
    if (S_ISCHR(file.st_mode) || S_ISBLK(file.st_mode))
        return "device " + std::to_string(major(file.st_rdev)) + ":" + std::to_string(minor(file.st_rdev));
    return "file " + std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino);
}

}  // namespace vxplatform
