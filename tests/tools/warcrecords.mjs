// Prints, one JSON line each, the records warcio reads from a WARC, with their block and
// payload digests computed again from the bytes warcio gives, so that a test can judge a
// WARC by a reader other than our own. A last line {"end": true} or {"error": "..."}.
// Usage: node warcrecords.mjs FILE
import { createReadStream } from "node:fs";
import { createHash } from "node:crypto";
import { WARCParser } from "warcio";

const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
function base32(bytes) {
  let bits = 0, count = 0, out = "";
  for (const b of bytes) {
    bits = ((bits << 8) | b) & 0xffff;
    count += 8;
    while (count >= 5) {
      out += alphabet[(bits >>> (count - 5)) & 31];
      count -= 5;
    }
  }
  if (count > 0) out += alphabet[(bits << (5 - count)) & 31];
  while (out.length % 8 !== 0) out += "=";
  return out;
}
const digest = (bytes) => "sha256:" + base32(createHash("sha256").update(bytes).digest());

function endOfHeader(bytes) {
  for (let i = 0; i + 3 < bytes.length; i++)
    if (bytes[i] === 13 && bytes[i + 1] === 10 && bytes[i + 2] === 13 && bytes[i + 3] === 10) return i + 4;
  return -1;
}

try {
  const parser = new WARCParser(createReadStream(process.argv[2]), { parseHttp: false });
  for await (const record of parser) {
    const block = await record.readFully(false);
    const line = {
      type: record.warcType,
      uri: record.warcTargetURI ?? "",
      offset: parser.offset,
      whole: block.length === record.warcContentLength,
      blockDigest: record.warcBlockDigest ?? "",
      blockDigestNow: digest(block),
      payloadDigest: record.warcPayloadDigest ?? "",
    };
    const http = (record.warcContentType ?? "").startsWith("application/http");
    const payloadStart = http ? endOfHeader(block) : 0;
    line.payloadDigestNow = payloadStart >= 0 ? digest(block.subarray(payloadStart)) : "";
    line.payloadSize = payloadStart >= 0 ? block.length - payloadStart : -1;
    line.httpHeader = http && payloadStart >= 0 ? Buffer.from(block.subarray(0, Math.min(payloadStart, 4096))).toString("latin1") : "";
    line.concurrentTo = record.warcHeader("WARC-Concurrent-To") ?? "";
    line.id = record.warcHeader("WARC-Record-ID") ?? "";
    console.log(JSON.stringify(line));
  }
  console.log(JSON.stringify({ end: true }));
} catch (e) {
  console.log(JSON.stringify({ error: String(e && e.message ? e.message : e) }));
}
