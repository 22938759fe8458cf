#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kiv::ml {

// What a kernel works out once from its node's attributes and weights (its second and third inputs, a
// filter and its bias, constants wherever a cache is given) and keeps for the node's later runs: a
// stream runs each node many times on a few frames. The key names what was made and for which shapes,
// and so its type. Shared by every thread that runs the graph.
class KernelCache final {
public:
    template <typename T, typename Make>
    std::shared_ptr<const T> get(const std::string& key, const Make& make) const {
        const std::lock_guard lock(lock_);
        std::shared_ptr<const void>& value = values_[key];
        if (!value) value = std::make_shared<const T>(make());
        return std::static_pointer_cast<const T>(value);
    }

private:
    mutable std::mutex lock_;
    mutable std::map<std::string, std::shared_ptr<const void>> values_;
};

}  // namespace kiv::ml
