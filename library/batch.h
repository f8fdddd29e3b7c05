// A host's batch of sends (nuxkerm_batch_begin .. nuxkerm_batch_end): the
// KERMSENDFILE calls of the series share one transaction.
#pragma once

namespace nuxkerm::library {

// The host has begun a batch and not yet ended it.
bool &BatchAsked();

// Ends the batch of the series that is running (its Break, its pause);
// true when it ended soundly or there was none.
bool EndBatch();

} // namespace nuxkerm::library
