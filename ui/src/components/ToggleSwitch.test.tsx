import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { ToggleSwitch } from './ToggleSwitch';

function track(): HTMLElement {
  return screen.getByRole('switch').nextElementSibling as HTMLElement;
}

describe('ToggleSwitch', () => {
  it('is a switch named by its label, flipped by a press on the label or by Space', async () => {
    const onChange = vi.fn();
    render(<ToggleSwitch label="LSL Streaming" checked={false} onChange={onChange} />);
    const control = screen.getByRole('switch', { name: 'LSL Streaming' }) as HTMLInputElement;
    await userEvent.click(screen.getByText('LSL Streaming'));
    control.focus();
    await userEvent.keyboard(' ');
    expect(onChange).toHaveBeenCalledTimes(2);
    expect(onChange.mock.calls[0][0].target).toBe(control);
    // Driven by its property: it stays off until the owner says otherwise.
    expect(control.checked).toBe(false);
  });

  it('does nothing while disabled', async () => {
    const onChange = vi.fn();
    render(<ToggleSwitch label="Interpolation" disabled onChange={onChange} />);
    await userEvent.click(screen.getByText('Interpolation'));
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getByText('Interpolation').parentElement!.className).toContain('cursor-not-allowed');
  });

  it.each([
    [{ color: 'teal', size: 'xl' }, 'peer-checked:bg-teal-600', 'w-16'],
    [{ color: 'chartreuse', size: 'huge' }, 'peer-checked:bg-blue-600', 'w-11'],
    [{ color: 'toString', size: 'constructor' }, 'peer-checked:bg-blue-600', 'w-11'],
  ])('%j draws with %s and %s', (props, colour, width) => {
    render(<ToggleSwitch aria-label="Option" {...props} />);
    expect(track().classList).toContain(colour);
    expect(track().classList).toContain(width);
  });
});
