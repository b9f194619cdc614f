// The reader's text at start and after app data is cleared: three paragraphs, one empty line
// between them, no line break at the end.
export const SAMPLE_TEXT = [
  'A calmer place to read',
  'Try the large-print profile, adjust the spacing, or choose the contrast that feels best. These settings change this reader only. They do not change other programs or correct eyesight.',
  'Paste your own text here, or open a plain-text file. Your text stays in this session and is never sent to a server. Keep your usual prescribed eyewear on. Stop if using the app causes discomfort.',
].join('\n\n');
