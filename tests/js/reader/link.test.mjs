// The page's own check of outward links.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { loadReaderModule } from './load-module.mjs';

let link;
before(async () => {
  ({ module: link } = await loadReaderModule('link.ts'));
});

// Each approved host by its role; any other name, and plain HTTP to any of them, is refused.
const MAKER = 'tessamund.com';
const hostRoles = [
  ['the maker\'s host', MAKER],
  ['the maker\'s host with www', `www.${MAKER}`],
  ['the payment provider\'s checkout host', 'checkout.stripe.com'],
  ['the payment provider\'s billing-portal host', 'billing.stripe.com'],
];

test('the product address is the maker\'s www host over https', () => {
  assert.equal(link.PRODUCT_URL, `https://www.${MAKER}/lumenpage/`);
});

test('exactly the four approved hosts, each over https only', () => {
  assert.deepEqual([...link.APPROVED_HOSTS].sort(), hostRoles.map(([, host]) => host).sort());
  for (const [role, host] of hostRoles) {
    assert.equal(link.checkApprovedLink(`https://${host}/x`), `https://${host}/x`, role);
    assert.throws(() => link.checkApprovedLink(`http://${host}/x`), /approved secure host list/, role);
  }
});

const approved = [
  ['the product address', 'https://www.tessamund.com/lumenpage/', 'https://www.tessamund.com/lumenpage/'],
  ['path, query and fragment', 'https://tessamund.com/a/b?c=d#e', 'https://tessamund.com/a/b?c=d#e'],
  ['explicit default port disappears', 'https://www.tessamund.com:443/lumenpage/', 'https://www.tessamund.com/lumenpage/'],
  ['scheme and host in capitals', 'HTTPS://WWW.TESSAMUND.COM/lumenpage/', 'https://www.tessamund.com/lumenpage/'],
  ['checkout host', 'https://checkout.stripe.com/c/pay', 'https://checkout.stripe.com/c/pay'],
  ['billing host, empty path becomes "/"', 'https://billing.stripe.com', 'https://billing.stripe.com/'],
];
for (const [label, address, normalised] of approved) {
  test(`approves ${label}`, () => {
    assert.equal(link.checkApprovedLink(address), normalised);
  });
}

const refused = [
  ['plain http', 'http://www.tessamund.com/lumenpage/'],
  ['another port', 'https://www.tessamund.com:8443/lumenpage/'],
  ['a user name', 'https://user@www.tessamund.com/'],
  ['user name and password', 'https://user:pw@www.tessamund.com/'],
  ['a host that merely ends with an approved name', 'https://eviltessamund.com/'],
  ['a subdomain of an approved host', 'https://shop.tessamund.com/'],
  ['a trailing dot', 'https://www.tessamund.com./'],
  ['an approved name as a path', 'https://example.com/www.tessamund.com'],
  ['not a URL', 'not a link'],
  ['a relative address', '/lumenpage/'],
  ['a javascript address', 'javascript:alert(1)'],
  ['empty text', ''],
];
for (const [label, address] of refused) {
  test(`refuses ${label}`, () => {
    assert.throws(() => link.checkApprovedLink(address), (error) => {
      assert.equal(String(error), 'Error: This link is not on the approved secure host list');
      return true;
    });
  });
}
