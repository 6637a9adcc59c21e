#pragma once

#include "framework/core/error.h"

// The updater's error codes, registered by autoupdater.cpp and shared by the
// files that make up the updater.
namespace UpdateErrors {
extern const Error::Code updaterr;
extern const Error::Code updatecancel;
extern const Error::Code updatefetcherr;
extern const Error::Code uptodateerr;
extern const Error::Code updatesyserr;
extern const Error::Code cpupdaterr;
extern const Error::Code nospaceupdaterr;
extern const Error::Code cpupdaterr2;
extern const Error::Code cpupdaterr3;
extern const Error::Code cpupdaterr4;
extern const Error::Code critupdaterr;
extern const Error::Code critupdaterr1;
extern const Error::Code downloaderr;
extern const Error::Code downloadfileerr;
extern const Error::Code downloadpatherr;
extern const Error::Code invpatherr;
extern const Error::Code tmpupdateerr;
extern const Error::Code verificationerr;
extern const Error::Code verificationerr2;
extern const Error::Code updatesignerr;
extern const Error::Code updatenokeyerr;
extern const Error::Code updatesumerr;
extern const Error::Code updatewriteerr;
extern const Error::Code updatepermerr;
extern const Error::Code updatetmperr;
extern const Error::Code updatemoveerr;
extern const Error::Code updatesudoerr;
extern const Error::Code updatecperr;
extern const Error::Code updatedotcleanerr;
extern const Error::Code updatesymerr;
extern const Error::Code updatedeperror;
extern const Error::Code procrestarterr;

// An error of code wrapping a system or server text.
Error wrapText(const Error::Code& code, const QString& text);
} // namespace UpdateErrors
