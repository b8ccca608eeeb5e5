#pragma once
// Alerts for the user that never wait for an answer.
//
// Until the window layer exists an alert goes to a replaceable sink: the
// default writes the title and the text to standard error. Tests install a
// handler to capture alerts, and a higher layer may point the sink at the
// log file (this module cannot reach the log itself: Platform sits below
// every kit). Every function may be called from any thread.
#include <functional>

// Receives the title and the text of one alert; both are the alert
// service's own copies and never null.
using PAlertHandler = std::function<void(const char* title, const char* text)>;

// Shows an alert with a title and a text and returns at once. Null texts
// count as empty; the texts are copied, so the caller may free them at once.
void PSimpleAlert(const char* title, const char* text);

// Installs the sink of every later alert and returns the previous one; an
// empty handler restores the default (standard error). Once this returns,
// the previous handler is no longer called. A handler must not show alerts
// or install handlers itself.
PAlertHandler PSetAlertHandler(PAlertHandler handler);
