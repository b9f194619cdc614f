// The page's own check of outward links, against the hosts the build takes from config/links.json.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { loadReaderModule } from './load-module.mjs';

let link;
let links;
before(async () => {
  ({ module: link, links } = await loadReaderModule('link.ts'));
});

test('the bundle carries the configured product address and hosts', () => {
  assert.equal(link.PRODUCT_URL, links.productUrl);
  assert.deepEqual([...link.APPROVED_HOSTS], links.approvedHosts);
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
