// The page's own check of an outward link, before it is handed to the shell or a new tab.
// The native side checks again on its own; this copy keeps the browser preview equally strict.

export const LINK_NOT_APPROVED = 'This link is not on the approved secure host list';

export const PRODUCT_URL: string = __LUMENPAGE_LINKS__.productUrl;
export const APPROVED_HOSTS: readonly string[] = __LUMENPAGE_LINKS__.approvedHosts;

/**
 * Returns the parser's normalised form of an approved address, or throws an Error whose
 * message is the refusal. The standard URL parser lowers scheme and host and drops a default
 * port, so an explicit ":443" passes and "HTTPS://WWW..." is the same host.
 */
export function checkApprovedLink(address: string, approvedHosts: readonly string[] = APPROVED_HOSTS): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    throw new Error(LINK_NOT_APPROVED);
  }
  const approved = url.protocol === 'https:'
    && url.username === ''
    && url.password === ''
    && url.port === ''
    && approvedHosts.includes(url.hostname);
  if (!approved) throw new Error(LINK_NOT_APPROVED);
  return url.href;
}
