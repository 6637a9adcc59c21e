#pragma once

class QUrl;

// Whether the online services may talk to this address: https anywhere, or
// plain http to this machine (a loopback address or "localhost"). What the
// services send or fetch carries ids and instructions that nobody on the way
// may read or replace.
bool isSecureServiceUrl(const QUrl& url);
