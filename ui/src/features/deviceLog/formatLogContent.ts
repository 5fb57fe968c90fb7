/**
 * A log text as the log view shows it: "_" and "-" become blanks and each word is capitalised
 * ("[CMD] get-battery" gives "[Cmd] Get Battery").
 */
export function formatLogContent(content: string | null | undefined): string {
  if (!content) return '';
  return content
    .replace(/[_-]/g, ' ')
    .replace(/[A-Za-z0-9]\S*/g, (word) => word[0].toUpperCase() + word.slice(1).toLowerCase())
    .trim();
}
