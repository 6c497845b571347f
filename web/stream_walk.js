// Finds the records of a KAZ stream file by their lengths alone: every record
// is the magic ("KAZ" and the version byte), its record_length, a 12-byte
// frame header, the bitstream and the record_length again as a trailer.
// Nothing is decoded here; a damaged file yields every whole record before
// the damage and a sentence that says where and what it is.

export const recordOverhead = 24;  // magic, length, header, trailer
export const knownVersions = new Map([[0x11, '1.1'], [0x20, '2.0'], [0x30, '3.0']]);

function hasMagic(bytes, at, version) {
    return bytes[at] === 0x4b && bytes[at + 1] === 0x41 && bytes[at + 2] === 0x5a &&
        (version === undefined || bytes[at + 3] === version);
}

function le32(bytes, at) {
    return (bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24) >>> 0;
}

// bytes: Uint8Array of the whole file.  Returns {version, records: [{offset,
// length}], problem}; problem is null for a sound file, otherwise a sentence.
// With no version (a foreign file) there are no records.
export function walkStream(bytes) {
    const records = [];
    if (bytes.length < 8 || !hasMagic(bytes, 0)) {
        return {version: 0, records, problem: 'This is not a KAZ stream: it does not begin with "KAZ" and a version.'};
    }
    const version = bytes[3];
    if (!knownVersions.has(version)) {
        const hex = version.toString(16).toUpperCase().padStart(2, '0');
        return {version: 0, records,
                problem: `This KAZ stream has version byte ${hex}h; only versions 1.1, 2.0 and 3.0 can be played.`};
    }
    let offset = 0;
    let problem = null;
    const damaged = (cause) => `The file is damaged at byte ${offset} (record ${records.length + 1}): ${cause}.`;
    while (offset < bytes.length) {
        const left = bytes.length - offset;
        if (left < 8) {
            problem = damaged(`it ends with ${left} bytes that are no whole record start`);
            break;
        }
        if (!hasMagic(bytes, offset, version)) {
            problem = damaged('no "KAZ" mark of the stream\'s version starts the record');
            break;
        }
        const length = le32(bytes, offset + 4);
        if (length < recordOverhead) {
            problem = damaged(`its record length ${length} is below the ${recordOverhead} bytes every record has`);
            break;
        }
        if (length > left) {
            problem = damaged(`the record of ${length} bytes is cut short after ${left} bytes`);
            break;
        }
        const trailer = le32(bytes, offset + length - 4);
        if (trailer !== length) {
            problem = damaged(`its trailer ${trailer} does not repeat its record length ${length}`);
            break;
        }
        records.push({offset, length});
        offset += length;
    }
    return {version, records, problem};
}
