// The devices paired with the cockpit, kept across restarts of `vemi-bench serve` in a file under the
// user's state folder ($XDG_STATE_HOME/vemi415/devices.json, else ~/.local/state/vemi415/devices.json).
// The file holds no session token, only its SHA-256, so reading it lets no one in; it has mode 0600 in
// a folder of mode 0700, and is replaced atomically under a lock file, so that `vemi-bench devices
// revoke` and a running `serve` never lose each other's changes. A pairing ends when revoked or
// PairingLifetime after it was made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// How long a pairing lasts from when it was made.
constexpr int64_t PairingLifetimeSeconds = 30 * 24 * 3600;
// How often a device's last-seen time is written to the file, at most (seconds).
constexpr int64_t LastSeenWriteSeconds = 60;

// What a paired device may do: a viewer sees the screen and the read-outs and presses the
// instrument's keys; a pilot also flies (aircraft, radios, plan, pause, time scale, reset, ...).
// Loopback is always the pilot.
enum class DeviceRole { Viewer, Pilot };
const char* RoleName(DeviceRole role);

struct PairedDevice {
    std::string id;        // short, for `vemi-bench devices revoke ID`
    std::string tokenHash; // SHA-256 of the session token, in hex
    std::string name;      // what the browser says it is (DeviceName)
    DeviceRole role = DeviceRole::Viewer;
    int64_t pairedAt = 0, lastSeen = 0; // Unix seconds
};

// Whether the pairing is over by now (Unix seconds): PairingLifetimeSeconds after it was made.
bool Expired(const PairedDevice& device, int64_t now);

// Random bytes from the kernel; and as many of them as hexadecimal digits (session tokens, device ids).
void RandomBytes(unsigned char* out, size_t size);
std::string RandomHex(size_t bytes);

// The file cannot be used: broken, or not the user's own (another owner, open to others, not a
// regular file). what() says which and why.
struct DeviceStoreError : std::runtime_error {
    DeviceStoreError(bool notOurs, const std::string& message)
        : std::runtime_error(message), notOurs(notOurs) {}
    bool notOurs; // then it is left as it is
};

// The store's file from the environment (XDG_STATE_HOME, HOME); throws DeviceStoreError when neither
// is set.
std::filesystem::path DefaultDeviceStorePath();

// The devices in the file (none when it does not exist). Throws DeviceStoreError when it is broken
// (naming the field), is not a regular file owned by this user, or others may read or write it.
std::vector<PairedDevice> ReadDevices(const std::filesystem::path& file);

// Reads the file, lets `change` change the list, and writes it back atomically (mode 0600), all under
// the lock file beside it; returns the list written. Throws DeviceStoreError as ReadDevices, and
// std::runtime_error when it cannot write.
std::vector<PairedDevice> ChangeDevices(const std::filesystem::path& file,
                                        const std::function<void(std::vector<PairedDevice>&)>& change);

// A short name for a browser from its User-Agent: "Chrome on Android", "Safari on iPad".
std::string DeviceName(const std::string& userAgent);
// The SHA-256 of a text, in hex.
std::string Sha256Hex(const std::string& text);

// The sessions of a running server: paired devices by their token's hash, the file read again
// whenever it changes (so a revocation takes effect at the next request), last-seen times written
// now and then. Without a file, or when the file cannot be used at the start (a warning, and the old
// file kept aside when broken), pairings last until the server stops. Thread-safe.
class DeviceStore {
public:
    using Warn = std::function<void(const std::string&)>;
    DeviceStore(std::filesystem::path file, Warn warn);

    // Keeps a new pairing and returns it.
    PairedDevice Add(const std::string& token, const std::string& userAgent, DeviceRole role, int64_t now);
    // The role of the session with this token while it is paired, and notes it seen now.
    std::optional<DeviceRole> Find(const std::string& token, int64_t now);

private:
    void ReloadIfChanged();
    // Writes the last-seen times (and reads what others changed meanwhile).
    void SaveLastSeen();

    std::filesystem::path file_; // empty: memory only
    Warn warn_;
    std::mutex mutex_;
    std::vector<PairedDevice> devices_;
    // The version of the file last read: it is replaced by a rename, so a new one has a new inode.
    struct FileVersion {
        bool exists = false;
        uint64_t inode = 0;
        int64_t changedNs = 0, size = 0;
        bool operator==(const FileVersion&) const = default;
    };
    static FileVersion VersionOf(const std::filesystem::path& file);
    FileVersion seenVersion_;
    int64_t lastSave_ = 0;
    bool dirty_ = false; // last-seen times not written yet
};

// Unix time now, in seconds.
int64_t UnixNow();
