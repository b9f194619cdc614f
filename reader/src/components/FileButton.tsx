/**
 * A button-styled file picker. The picker is cleared right after its file is taken, so choosing
 * the same file again is noticed as a new choice.
 */
export function FileButton({ label, pickerLabel, accept, onFile }: {
  label: string;
  pickerLabel: string;
  accept: string;
  onFile: (file: File | undefined) => unknown;
}) {
  return (
    <label class="button file-button">
      {label}
      <input
        type="file"
        class="visually-hidden"
        aria-label={pickerLabel}
        accept={accept}
        onChange={(event) => {
          const input = event.currentTarget as HTMLInputElement;
          const file = input.files?.[0];
          input.value = '';
          void onFile(file);
        }}
      />
    </label>
  );
}
