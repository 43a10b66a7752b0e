#include "platform/SerialPortPath.h"

#include <sys/stat.h>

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
    // Its change time tells a node made anew under the same name and inode
    // (a pseudo-terminal's number given out again) from the one opened.
    return std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino) + ":" +
           std::to_string(file.st_ctim.tv_sec) + "." + std::to_string(file.st_ctim.tv_nsec);
}

}  // namespace vxplatform
