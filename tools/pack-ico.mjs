// Packs PNG images into one Windows icon file (PNG-compressed entries, which every Windows
// version since Vista reads). Usage: node tools/pack-ico.mjs OUT.ico A.png B.png ...
import { readFileSync, writeFileSync } from 'node:fs';

const [output, ...inputs] = process.argv.slice(2);
if (!output || inputs.length === 0) {
  console.error('usage: pack-ico OUT.ico IMAGE.png...');
  process.exit(2);
}
const images = inputs.map((file) => {
  const bytes = readFileSync(file);
  if (bytes.readUInt32BE(0) !== 0x89504e47) throw new Error(`${file} is not a PNG`);
  return { bytes, width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
});
const header = Buffer.alloc(6 + 16 * images.length);
header.writeUInt16LE(0, 0);
header.writeUInt16LE(1, 2);
header.writeUInt16LE(images.length, 4);
let offset = header.length;
images.forEach((image, index) => {
  const at = 6 + 16 * index;
  // 256 is written as 0 in the one-byte size fields.
  header.writeUInt8(image.width >= 256 ? 0 : image.width, at);
  header.writeUInt8(image.height >= 256 ? 0 : image.height, at + 1);
  header.writeUInt8(0, at + 2);
  header.writeUInt8(0, at + 3);
  header.writeUInt16LE(1, at + 4);
  header.writeUInt16LE(32, at + 6);
  header.writeUInt32LE(image.bytes.length, at + 8);
  header.writeUInt32LE(offset, at + 12);
  offset += image.bytes.length;
});
writeFileSync(output, Buffer.concat([header, ...images.map((image) => image.bytes)]));
