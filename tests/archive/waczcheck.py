# Checks a WACZ as a replay tool would take it, with Python's own zipfile: every entry's
# CRC, each datapackage.json resource's size and sha256 against the file it names,
# datapackage-digest.json against datapackage.json, the index lines sorted and pages.jsonl
# read. Prints one JSON object: {"ok": true, ...} or {"ok": false, "why": ...}.
# Usage: python3 waczcheck.py FILE.wacz
import hashlib
import json
import sys
import zipfile


def main(path):
    with zipfile.ZipFile(path) as wacz:
        bad = wacz.testzip()
        if bad is not None:
            return {"ok": False, "why": "bad CRC in " + bad}
        names = wacz.namelist()
        for info in wacz.infolist():
            if info.compress_type != zipfile.ZIP_STORED:
                return {"ok": False, "why": info.filename + " is not stored"}
        package_bytes = wacz.read("datapackage.json")
        package = json.loads(package_bytes)
        digest = json.loads(wacz.read("datapackage-digest.json"))
        if digest.get("path") != "datapackage.json" or \
                digest.get("hash") != "sha256:" + hashlib.sha256(package_bytes).hexdigest():
            return {"ok": False, "why": "datapackage-digest.json does not match"}
        for resource in package["resources"]:
            data = wacz.read(resource["path"])
            if resource["bytes"] != len(data):
                return {"ok": False, "why": resource["path"] + ": size"}
            if resource["hash"] != "sha256:" + hashlib.sha256(data).hexdigest():
                return {"ok": False, "why": resource["path"] + ": hash"}
        index = wacz.read("indexes/index.cdxj").split(b"\n")
        if index[-1] != b"":
            return {"ok": False, "why": "the index does not end in a line feed"}
        index = index[:-1]
        if index != sorted(index):
            return {"ok": False, "why": "the index is not sorted"}
        entries = []
        for line in index:
            key, timestamp, rest = line.split(b" ", 2)
            entry = json.loads(rest)
            entry["key"] = key.decode()
            entry["timestamp"] = timestamp.decode()
            entries.append(entry)
        pages = [json.loads(line) for line in wacz.read("pages/pages.jsonl").splitlines()]
        return {"ok": True, "names": names, "package": package, "index": entries, "pages": pages,
                "entries": len(names)}


print(json.dumps(main(sys.argv[1])))
