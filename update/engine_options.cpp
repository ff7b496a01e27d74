/*
 * Copies the system settings field by field into the engine's options; connect_timeout_s,
 * low_speed_limit_bytes and ca_file are not copied and keep the defaults of TransferOptions.
 */
#include "update/engine_options.h"

#include "core/system_settings.h"

EngineOptions EngineOptionsFrom(const SystemSettings& system) {
    EngineOptions options;
    options.update_url = system.update_url;
    options.mirrors = system.mirrors;
    options.transfer.max_speed = system.max_speed;
    options.transfer.proxy = system.proxy;
    options.transfer.no_proxy = system.no_proxy;
    options.transfer.low_speed_time_s = system.stall_timeout_s;
    options.transfer.retries = system.retries;
    options.parallel_downloads = system.parallel_downloads;
    options.trusted_key = system.trusted_key;
    return options;
}
