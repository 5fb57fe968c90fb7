import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { RecordingControls, type RecordingControlsProps } from './RecordingControls';

function renderControls(overrides: Partial<RecordingControlsProps> = {}) {
  const props: RecordingControlsProps = {
    sessionName: 'Morning run',
    onSessionNameChange: vi.fn(),
    isRecording: false,
    canRecord: true,
    recordingTime: 0,
    onToggle: vi.fn(),
    ...overrides,
  };
  render(<RecordingControls {...props} />);
  return props;
}

const field = () => screen.getByLabelText('Session Name') as HTMLInputElement;
const recordButton = () => screen.getByRole('button', { name: /Recording$/ });
const rimAndMark = () => {
  const rim = recordButton().firstElementChild!;
  return { rim, mark: rim.firstElementChild! };
};

describe('RecordingControls', () => {
  it('passes every edit of the session name on unchanged', () => {
    const props = renderControls();
    expect(field().value).toBe('Morning run');
    expect(field().placeholder).toBe('Enter a name for this recording session');
    fireEvent.change(field(), { target: { value: '  ../odd name/ ' } });
    expect(props.onSessionNameChange).toHaveBeenCalledWith('  ../odd name/ ');
    expect(screen.getByText('This name will be used for the recording file')).toBeTruthy();
  });

  it('locks the field while recording and shows the stop form of the button', () => {
    renderControls({ isRecording: true, recordingTime: 61 });
    expect(field().disabled).toBe(true);
    expect(screen.getByText('Session name cannot be changed while recording')).toBeTruthy();
    expect(recordButton().textContent).toBe('Stop Recording');
    expect(rimAndMark().mark.classList).toContain('size-6');
    expect(screen.getByText('Recording time').nextElementSibling!.textContent).toBe('01m:01s');
  });

  it('calls onToggle on a click of the enabled button, in red', () => {
    const props = renderControls();
    expect(recordButton().textContent).toBe('Start Recording');
    const { rim, mark } = rimAndMark();
    expect(rim.classList).toContain('border-red-600');
    expect(mark.classList).toContain('bg-red-600');
    expect(mark.classList).toContain('size-11');
    fireEvent.click(recordButton());
    expect(props.onToggle).toHaveBeenCalledTimes(1);
  });

  it.each([false, true])('ignores clicks and shows grey while it cannot record (recording: %s)', (isRecording) => {
    const props = renderControls({ canRecord: false, isRecording });
    expect(recordButton().hasAttribute('disabled')).toBe(true);
    fireEvent.click(recordButton());
    expect(props.onToggle).not.toHaveBeenCalled();
    const { rim, mark } = rimAndMark();
    expect(rim.classList).toContain('border-gray-400');
    expect(mark.classList).toContain('bg-gray-400');
    expect(recordButton().textContent).toBe(isRecording ? 'Stop Recording' : 'Start Recording');
  });

  it('puts the button in a tooltip only when there is tooltip content', () => {
    renderControls({ tooltipContent: 'Attach the headset first' });
    fireEvent.mouseEnter(recordButton().parentElement!);
    expect(screen.getByRole('tooltip').textContent).toBe('Attach the headset first');
  });

  it('has no tooltip when the content is empty', () => {
    renderControls({ tooltipContent: '' });
    fireEvent.mouseEnter(recordButton().parentElement!);
    expect(screen.queryByRole('tooltip')).toBeNull();
  });
});
