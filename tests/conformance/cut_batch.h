#pragma once
// The batch the sweeps cut short, and what must hold of an area after it
// was cut short at any moment: above one message posted before, three
// messages staged, their tokens recorded, each published, then all made
// durable.

#include <cstddef>
#include <functional>
#include <vector>

#include "area_test.h"

namespace conformance {

/// The message in the area before the batch.
Message MessageBefore();
/// The batch's messages, each told by its subject.
std::vector<Message> BatchMessages();

/// Runs the batch into `base`: `record` gets the tokens once all are
/// staged, before the first publish. False when a step failed.
bool RunBatch(MessageBase& base, const std::function<void(const std::vector<msgbase::Token>&)>& record);

/// Checks the area after the batch was cut short anywhere, `recorded` the
/// tokens recorded (none when it was cut before). What holds for a
/// correct message base, at every moment:
/// - the message before reads as it was;
/// - every message readable is whole: the one before or one of the batch,
///   each once;
/// - none of the batch is readable unless its token was recorded (the
///   tokens are recorded before the first publish);
/// - a token is found whole exactly when its message is readable, at the
///   number it is read under, and never torn: a message is published only
///   once it is written whole, and made durable only with its bytes;
/// - those readable are the first k of the batch, numbered one by one above
///   the message before: published in order, without a gap;
/// - SettleFound takes the answer, and the next post is numbered above all.
/// Returns k.
std::size_t ExpectWholeAfterCut(const AreaType& type, const msgbase::AreaSpec& where, std::int32_t before,
                                const std::vector<msgbase::Token>& recorded);

}  // namespace conformance
