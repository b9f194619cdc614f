// Writes tests/native/url/lumenpage-urltestdata.json: the project's own URL cases, in the form of
// the web-platform-tests data, with every expected value taken from the URL Standard's reference
// implementation (npm whatwg-url). Run it after changing the list:
//   node tests/native/url/project-cases.mjs > tests/native/url/lumenpage-urltestdata.json

import whatwgUrl from 'whatwg-url';

const { URL } = whatwgUrl;
const cases = [
  ["The capital sharp s (U+1E9E) is the small sharp s, not \"ss\""],
  ["https://cla\u1E9E.com/", null], ["https://CLA\u1E9E.com/", null], ["https://cla\u00DF.com/", null], ["https://class.com/", null],
  ["Capitals, default and non-default ports"],
  ["HTTPS://WWW.TESSAMUND.COM/Lumenpage/?Q=1#Frag", null], ["https://www.tessamund.com:443/lumenpage/", null],
  ["https://www.tessamund.com:0443/", null], ["https://www.tessamund.com:8443/", null], ["https://www.tessamund.com:/", null],
  ["https://www.tessamund.com:65536/", null], ["https://www.tessamund.com:00000000000000000443/", null], ["https://www.tessamund.com:4 43/", null],
  ["Missing slashes, backslashes and user info"],
  ["https:www.tessamund.com/lumenpage/", null], ["https:/www.tessamund.com", null], ["https:\\\\www.tessamund.com\\a\\b", null],
  ["https:\\www.tessamund.com", null], ["https://user:pass@www.tessamund.com/", null], ["https://a@b@www.tessamund.com/", null],
  ["https://:@www.tessamund.com/", null], ["https://www.tessamund.com:443@evil.example/", null], ["https://www.tessamund.com\\@evil.example/", null],
  ["https://evil.example\\@www.tessamund.com/", null], ["https://www.tessamund.com#@evil.example", null], ["https://www.tessamund.com?@evil.example", null],
  ["https://www.tessamund.com&@evil.example/", null], ["//www.tessamund.com/x", "https://example.org/"], ["//www.tessamund.com/x", "http://example.org/"],
  ["Hosts that only look like an approved one"],
  ["https://www.tessamund.com./", null], ["https://www.tessamund.com.evil.example/", null], ["https://evil-tessamund.com/", null],
  ["https://www%2Etessamund%2Ecom/", null], ["https://%77%77%77.tessamund.com/", null], ["https://www.tessamund.com%00/", null],
  ["https://[www.tessamund.com]/", null], ["https://\uFF57\uFF57\uFF57.tessamund.com/", null], ["https://www\u3002tessamund\uFF0Ecom/", null],
  ["https://tessa\u00ADmund.com/", null], ["https://tessa\u200Bmund.com/", null], ["https://tessa\u200Dmund.com/", null],
  ["https://\u24E3essamund.com/", null], ["https://\u0430pple.com/", null], ["https://xn--tessamund-9za.com/", null], ["https://XN--A.com/", null],
  ["https://xn--cla-7ka.com/", null], ["https://www.tessamund.com\uFF05/", null], ["https://www.tessa\tmund.com/", null], [" \t https://www.tessamund.com/\n ", null],
  ["https:// www.tessamund.com/", null],
  ["IPv4 in its many forms, and IPv6"],
  ["https://0x7f.1/", null], ["https://0177.0.0.1/", null], ["https://2130706433/", null], ["https://127.1/", null], ["https://1.2.3.4.5/", null],
  ["https://999999999999/", null], ["https://0x100000000/", null], ["https://256.0.0.1/", null], ["https://1.2.3.09/", null], ["https://a.0x/", null],
  ["https://[::1]/", null], ["https://[0:0:0:0:0:0:13.1.68.3]/", null], ["https://[1:2:3:4:5:6:7:8:9]/", null], ["https://[1:0:0:2:0:0:0:3]/", null],
  ["Other schemes and paths"],
  ["javascript:alert(1)", null], ["file:///etc/passwd", null], ["mailto:someone@tessamund.com", null],
  ["https://www.tessamund.com/a/../../b/./c/%2e%2E/d", null], ["https://www.tessamund.com/path with space?q=a b#f g", null],
  ["https://www.tessamund.com?'", null], ["sc://host/ /?x", null], ["sc:opaque ?x", null],
];
const out = [];
for (const c of cases) {
  if (c.length === 1) { out.push(c[0]); continue; }
  const [input, base] = c;
  let u;
  try { u = base === null ? new URL(input) : new URL(input, base); } catch { out.push({ input, base, failure: true }); continue; }
  out.push({ input, base, href: u.href, origin: u.origin, protocol: u.protocol, username: u.username, password: u.password,
    host: u.host, hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search, hash: u.hash });
}
process.stdout.write(JSON.stringify(out, null, 2) + '\n');
