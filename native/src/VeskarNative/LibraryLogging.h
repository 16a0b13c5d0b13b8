// The log of the libraries beneath the add-on (event loop, RPC stack), which
// write through glog.
//
// The host process owns glog: when something in it has set glog up already,
// nothing here changes. Otherwise glog is set up once for the add-on:
// warnings and errors go to standard error, informational lines nowhere, and
// no log files are written. A user who sets glog's own environment variables
// (GLOG_stderrthreshold, GLOG_minloglevel, GLOG_log_dir, GLOG_logtostderr,
// GLOG_v) gets what they ask for instead.
//
// Thread-safe; every call after the first does nothing.
#pragma once

namespace veskar {

void initializeLibraryLogging();

}  // namespace veskar
